#pragma once
// Scale-invariant keypoints and descriptors computed as the library's SIFT computes them (same
// parameters, same keypoints, same descriptors up to float rounding), with a bounded scale space:
// every octave is processed in bands of rows, so only the octave's base image is held whole (not even
// that for the upsampled first octave), and the bands run on all cores.

#include "imaging/sift_extrema.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Keypoints (input image pixels; the library's octave packing, size, angle in degrees and response)
/// with one 128-float descriptor row per keypoint (whole numbers 0..255), aligned.
struct SiftFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;  // CV_32F, keypoints.size() x 128; empty when not described
};

/// Returns the keypoints of an 8-bit image (1, 3 or 4 channels; colour is converted to grey) detected
/// on the upsampled image's pyramid, kept where `mask` (CV_8UC1, empty: everywhere) is non-zero,
/// sorted as the library sorts them (by x, y, decreasing size, angle) without duplicates, and, when
/// `describe`, their descriptors.
SiftFeatures detectSift(const cv::Mat& image, const cv::Mat& mask, const SiftSettings& settings, bool describe = true);

/// Returns the descriptors (CV_32F, one row per keypoint, in order) of given keypoints of an 8-bit
/// image, on the pyramid the library builds for them: upsampled when some keypoint lies in octave -1,
/// otherwise starting from the image itself. Keypoints with a negative angle are described at
/// orientation 361 degrees, as the library does.
cv::Mat describeSift(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints, const SiftSettings& settings);

}  // namespace veldor
