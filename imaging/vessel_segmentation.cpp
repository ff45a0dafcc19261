#include "imaging/vessel_segmentation.h"

#include "imaging/binary_morphology.h"
#include "imaging/contrast_equalisation.h"
#include "imaging/float_vesselness.h"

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

  // The library's CLAHE created with clip limit 40 and 8 x 8 tiles, its clip limit then set to 4.
  const cv::Mat green = equaliseContrast(image, image.channels() > 1 ? 1 : 0, 4.0, cv::Size(8, 8));
  const cv::Mat vessels = thresholdedVesselness(green, mask, VesselnessOptions{1, 8, 1, 1.6f, 0.02f, true});
  return applyMorphology(vessels, kCleaningSteps);
}

}  // namespace veldor
