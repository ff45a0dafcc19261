#include "imaging/vessel_segmentation.h"

#include "imaging/vesselness.h"

#include <opencv2/imgproc.hpp>

#include <utility>

namespace veldor {
namespace {

enum class Morphology { Erode, Dilate };

// Opens and closes the thresholded map at growing sizes: removes specks and fills gaps in vessels.
// Each step is (operation, iterations of the 3 x 3 square).
void cleanVesselMap(cv::Mat& map);

}  // namespace

cv::Mat segmentVessels(const cv::Mat& image, const cv::Mat& mask) {
  CV_Assert(image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3));
  CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size());

  cv::Mat green;
  if (image.channels() > 1) {
    cv::extractChannel(image, green, 1);
  } else {
    green = image.clone();
  }
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40.0, cv::Size(8, 8));
  clahe->setClipLimit(4.0);
  clahe->apply(green, green);

  cv::Mat intensity;
  green.convertTo(intensity, CV_64F, 1.0 / 255.0);
  cv::Mat response = frangiVesselness(intensity, VesselnessOptions{1, 8, 1, 1.6f, 0.02f, true});
  response.setTo(0.0, mask == 0);

  cv::Mat vessels;
  response.convertTo(vessels, CV_8U, 255.0);
  cv::threshold(vessels, vessels, 127, 255, cv::THRESH_BINARY);
  cleanVesselMap(vessels);
  return vessels;
}

namespace {

void cleanVesselMap(cv::Mat& map) {
  static constexpr std::pair<Morphology, int> kSteps[] = {
      {Morphology::Erode, 1},  {Morphology::Dilate, 1}, {Morphology::Dilate, 1}, {Morphology::Erode, 2},
      {Morphology::Dilate, 1}, {Morphology::Dilate, 1}, {Morphology::Erode, 3},  {Morphology::Dilate, 2},
      {Morphology::Dilate, 3}, {Morphology::Erode, 4},  {Morphology::Dilate, 3}};
  // The default border value is the neutral one: 255 for erosion, 0 for dilation.
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  for (const auto& [operation, iterations] : kSteps) {
    if (operation == Morphology::Erode) {
      cv::erode(map, map, square, cv::Point(-1, -1), iterations, cv::BORDER_CONSTANT,
                cv::morphologyDefaultBorderValue());
    } else {
      cv::dilate(map, map, square, cv::Point(-1, -1), iterations, cv::BORDER_CONSTANT,
                 cv::morphologyDefaultBorderValue());
    }
  }
}

}  // namespace
}  // namespace veldor
