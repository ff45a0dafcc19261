/*
 * Produces the reference vessel map and its junctions the slow, direct way: green channel,
 * equalised contrast, double vesselness, masking, a threshold, then a fixed erosion/dilation
 * sequence. plainBifurcations then thins that map and finds the junctions.
 */
#include "synth/plain_vessel_segmentation.h"

#include "imaging/bifurcations.h"
#include "imaging/vesselness.h"
#include "synth/library_morphology.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

namespace veldor::testing {

cv::Mat plainVesselSegmentation(const cv::Mat& image, const cv::Mat& mask) {
  cv::Mat green;
  if (image.channels() > 1) {
    // Channel 1 is green in OpenCV's BGR order; single-channel input is used as it is.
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
  // Zeroed before the 8-bit conversion so responses outside the field of view cannot pass the
  // threshold.
  response.setTo(0.0, mask == 0);
  cv::Mat map;
  response.convertTo(map, CV_8U, 255.0);
  cv::threshold(map, map, 127, 255, cv::THRESH_BINARY);
  return libraryMorphology(map, {{false, 1}, {true, 1}, {true, 1}, {false, 2}, {true, 1}, {true, 1},
                                 {false, 3}, {true, 2}, {true, 3}, {false, 4}, {true, 3}});
}

std::vector<cv::Point2f> plainBifurcations(const cv::Mat& map) {
  cv::Mat skeleton;
  cv::ximgproc::thinning(map, skeleton, cv::ximgproc::THINNING_ZHANGSUEN);
  return findBifurcations(skeleton);  // thinning a skeleton again leaves it as it is
}

}  // namespace veldor::testing
