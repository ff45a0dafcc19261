#pragma once
// The multiscale vesselness in single precision, measured row by row: bands of output rows are shared
// out among the threads, and each band streams its source rows through a small ring, so that no
// full-size intermediate plane is written and every thread works in its own cache.

#include "imaging/vesselness.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns the response of frangiVesselness for `grey` (CV_8UC1 grey levels g, filtered as g / 255, or
/// CV_32FC1 intensities), computed in single precision with the same truncated kernels (radius
/// round(3 sigma), border reflect-101): CV_32F, grey's size, in [0, 1], 0 where `mask` (CV_8UC1 of
/// grey's size) is 0. Rows and columns far from the mask are not filtered at all. The result does not
/// depend on the number of threads.
cv::Mat vesselnessInMask(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options);

/// Returns the vessel map before cleaning: 255 where the response of vesselnessInMask is at least 0.5
/// (the 8-bit response J · 255 rounds above 127), else 0; CV_8UC1, grey's size. Computed as
/// vesselnessInMask is, without a floating-point plane.
cv::Mat thresholdedVesselness(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options);

}  // namespace veldor
