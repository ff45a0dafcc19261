#include "imaging/vessel_segmentation.h"

#include "imaging/binary_morphology.h"
#include "imaging/float_vesselness.h"
#include "imaging/plane_allocation.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace veldor {
namespace {

// Opens and closes the thresholded map at growing sizes: removes specks and fills gaps in vessels.
// Each step is an erosion or a dilation by `radius` iterations of the 3 x 3 square.
const std::vector<MorphologyStep> kCleaningSteps = {
    {false, 1}, {true, 1}, {true, 1}, {false, 2}, {true, 1}, {true, 1},
    {false, 3}, {true, 2}, {true, 3}, {false, 4}, {true, 3}};

}  // namespace

cv::Mat segmentVessels(const cv::Mat& image, const cv::Mat& mask) {
  CV_Assert(image.depth() == CV_8U && (image.channels() == 1 || image.channels() == 3));
  CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size());

  cv::Mat green = allocatePlane(image.size(), CV_8UC1);
  if (image.channels() > 1) {
    cv::extractChannel(image, green, 1);
  } else {
    image.copyTo(green);
  }
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40.0, cv::Size(8, 8));
  clahe->setClipLimit(4.0);
  clahe->apply(green, green);

  const cv::Mat vessels = thresholdedVesselness(green, mask, VesselnessOptions{1, 8, 1, 1.6f, 0.02f, true});
  return applyMorphology(vessels, kCleaningSteps);
}

}  // namespace veldor
