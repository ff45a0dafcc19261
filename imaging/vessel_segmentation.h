#pragma once
// Binary map of the blood vessels of a fundus image.

#include <opencv2/core.hpp>

namespace veldor {

/// Returns the vessel map of image (CV_8U, 1 or 3 channels BGR; the green channel is used) within
/// mask (CV_8UC1 of the same size, 0 = outside the field of view): CLAHE, multiscale Frangi
/// vesselness for dark vessels, zero outside the mask, threshold at 127/255 and a fixed sequence of
/// 3 x 3 erosions and dilations. CV_8UC1, 0/255, image's size. Neither input changes.
cv::Mat segmentVessels(const cv::Mat& image, const cv::Mat& mask);

}  // namespace veldor
