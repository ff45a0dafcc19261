/*
 * Runs a list of erosion and dilation steps in order on a copy of the map, each as `radius`
 * repeated passes of the 3 x 3 square.
 */
#include "synth/library_morphology.h"

#include <opencv2/imgproc.hpp>

namespace veldor::testing {

cv::Mat libraryMorphology(const cv::Mat& map, const std::vector<MorphologyStep>& steps) {
  cv::Mat out = map.clone();
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (const MorphologyStep& step : steps) {
    if (step.radius == 0) continue;
    if (step.dilate) {
      // The default border value never adds pixels at a dilation nor removes them at an erosion,
      // so image edges are not affected.
      cv::dilate(out, out, square, cv::Point(-1, -1), step.radius, cv::BORDER_CONSTANT,
                 cv::morphologyDefaultBorderValue());
    } else {
      cv::erode(out, out, square, cv::Point(-1, -1), step.radius, cv::BORDER_CONSTANT,
                cv::morphologyDefaultBorderValue());
    }
  }
  return out;
}

}  // namespace veldor::testing
