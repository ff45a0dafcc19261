#include "geometry/lens_distortion.h"

namespace veldor {

namespace {

template <bool kDistort>
cv::Mat movePixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame) {
  CV_Assert(pixels.empty() || (pixels.type() == CV_32F && pixels.cols >= 2));
  cv::Mat moved = pixels.clone();
  if (k1 == 0.0) return moved;
  for (int i = 0; i < moved.rows; ++i) {
    float* row = moved.ptr<float>(i);
    double x = row[0], y = row[1];
    if (kDistort) {
      distortPixel(k1, frame, x, y);
    } else {
      undistortPixel(k1, frame, x, y);
    }
    row[0] = static_cast<float>(x);
    row[1] = static_cast<float>(y);
  }
  return moved;
}

}  // namespace

DistortionFrame distortionFrame(int rows, int cols) {
  return {static_cast<double>(cols / 2), static_cast<double>(rows / 2), cols / 2.0};
}

cv::Mat distortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame) {
  return movePixels<true>(pixels, k1, frame);
}

cv::Mat undistortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame) {
  return movePixels<false>(pixels, k1, frame);
}

}  // namespace veldor
