#pragma once
// Vessel bifurcation and crossing points: the junctions of the vessel skeleton.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Thins vesselMap (CV_8UC1, 0/255) in place to its skeleton and returns its junction pixels with at
/// least three branches, as (x = column, y = row) in row-major scan order. Pixels on the outermost
/// rows and columns are never reported.
std::vector<cv::Point2f> findBifurcations(cv::Mat& vesselMap);

}  // namespace veldor
