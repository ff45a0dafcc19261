#pragma once
// The integral image under SURF and the box sums, Haar wavelets and scale rules built on it.

#include <opencv2/core.hpp>

#include <cstdint>

namespace veldor {

/// Sums of an 8-bit gray image over (rows+1) x (cols+1) corners, kept modulo 2³² (CV_32S storage read
/// as unsigned): a box sum is the exact difference of four corners as long as it stays below 2³².
struct IntegralImage {
  cv::Mat sums;  // CV_32S, (rows + 1) x (cols + 1)
  int rows = 0;
  int cols = 0;

  /// Returns the sum of the pixels in columns x0..x1 and rows y0..y1 (inclusive, inside the image).
  float box(int x0, int y0, int x1, int y1) const {
    const auto* top = reinterpret_cast<const std::uint32_t*>(sums.ptr<int>(y0));
    const auto* bottom = reinterpret_cast<const std::uint32_t*>(sums.ptr<int>(y1 + 1));
    const std::uint32_t sum = bottom[x1 + 1] - bottom[x0] - top[x1 + 1] + top[x0];
    return static_cast<float>(sum);
  }

  /// Returns true when the square of side `size` with top-left corner (x0, y0) lies in the image.
  bool contains(int x0, int y0, int size) const { return x0 >= 0 && y0 >= 0 && x0 + size <= cols && y0 + size <= rows; }

  /// Returns the Haar wavelet responses (right half − left half, bottom half − top half) of the
  /// square of even side `size` with top-left corner (x0, y0), which must lie in the image.
  void haar(int x0, int y0, int size, float& dx, float& dy) const {
    const int half = size / 2;
    dx = box(x0 + half, y0, x0 + size - 1, y0 + size - 1) - box(x0, y0, x0 + half - 1, y0 + size - 1);
    dy = box(x0, y0 + half, x0 + size - 1, y0 + size - 1) - box(x0, y0, x0 + size - 1, y0 + half - 1);
  }
};

/// Returns the integral image of an 8-bit image (colour converted to gray first).
IntegralImage makeIntegralImage(const cv::Mat& image);

/// Returns the even Haar wavelet side, at least 2 pixels, nearest to `length` pixels.
inline int haarSize(float length) {
  const int size = 2 * static_cast<int>(length / 2.0f + 0.5f);
  return size < 2 ? 2 : size;
}

/// Returns the scale σ (pixels) of a keypoint whose size is the box filter side L: σ = 1.2·L/9.
inline float surfScale(float size) { return size * (1.2f / 9.0f); }

}  // namespace veldor
