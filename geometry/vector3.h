#pragma once
// Reading the small three-element vectors (origins, angles, radii) that travel as 1x3 or 3x1 matrices.

#include <opencv2/core.hpp>

namespace veldor {

/// Returns the first three elements of `vector` (1x3, 3x1, 1x4 or 4x1; any depth) as floats.
inline cv::Vec3f readVector3(const cv::Mat& vector) {
  CV_Assert(vector.total() * static_cast<size_t>(vector.channels()) >= 3);
  cv::Mat flat;
  vector.reshape(1, 1).convertTo(flat, CV_32F);
  const float* v = flat.ptr<float>(0);
  return {v[0], v[1], v[2]};
}

/// Returns `points` as a CV_32F single-channel matrix (no copy when it already is one).
inline cv::Mat asFloatPoints(const cv::Mat& points) {
  if (points.type() == CV_32FC1) return points;
  cv::Mat converted;
  points.reshape(1).convertTo(converted, CV_32F);
  return converted;
}

}  // namespace veldor
