#pragma once
// The vessel map and its junctions computed plainly, as the method is written: the double-precision
// vesselness over the whole image, the library's erosions and dilations one after the other and the
// library's Zhang–Suen thinning. The yardstick of the fast segmentation in tests and benchmarks.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor::testing {

/// Returns the vessel map of `image` within `mask` as segmentVessels defines it (CLAHE, vesselness
/// over scales 1..8, zero outside the mask, the 8-bit response above 127, the cleaning sequence),
/// computed plainly. CV_8UC1, 0/255.
cv::Mat plainVesselSegmentation(const cv::Mat& image, const cv::Mat& mask);

/// Returns the junctions of `map` (CV_8UC1, 0/255) as findBifurcations defines them, the skeleton made
/// by the library's Zhang–Suen thinning; map is unchanged.
std::vector<cv::Point2f> plainBifurcations(const cv::Mat& map);

}  // namespace veldor::testing
