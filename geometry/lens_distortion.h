#pragma once
// Radial lens distortion of a fundus camera, one coefficient k1: a pinhole pixel p moves to
// c + (p − c)·(1 + k1·r²), r = |p − c| / (W/2), with c the principal point (cols/2, rows/2 in integer
// halves) and W the image width. k1 < 0 is barrel distortion. The forms below are templates so that
// automatic differentiation can carry k1 through them.

#include <opencv2/core.hpp>

namespace veldor {

/// The pixel frame in which a camera's distortion acts: principal point and half the image width.
struct DistortionFrame {
  double cx = 0.0;
  double cy = 0.0;
  double halfWidth = 1.0;
};

/// Returns the frame of an image of `rows` x `cols` pixels.
DistortionFrame distortionFrame(int rows, int cols);

/// Moves the pinhole pixel (x, y) to where a lens of coefficient k1 images it (pixels in, pixels out).
template <typename T>
void distortPixel(const T& k1, const DistortionFrame& frame, T& x, T& y) {
  const T dx = x - frame.cx, dy = y - frame.cy;
  const T factor = T(1.0) + k1 * (dx * dx + dy * dy) / (frame.halfWidth * frame.halfWidth);
  x = frame.cx + dx * factor;
  y = frame.cy + dy * factor;
}

/// Moves the observed pixel (x, y) back to its pinhole position: the inverse of distortPixel, by Newton
/// steps on the normalised radius ru·(1 + k1·ru²) = rd (exact to far below 1e-4 px wherever the lens
/// is one-to-one, for barrel distortion ru < sqrt(−1/(3·k1)): the whole image for k1 ≥ −0.15).
template <typename T>
void undistortPixel(const T& k1, const DistortionFrame& frame, T& x, T& y) {
  const T dx = (x - frame.cx) / frame.halfWidth, dy = (y - frame.cy) / frame.halfWidth;
  const T rd2 = dx * dx + dy * dy;
  // Work with squared radii scaled by the factor s = 1 / (1 + k1·ru²), so the centre needs no division.
  T s = T(1.0);
  for (int iteration = 0; iteration < 8; ++iteration) {
    // ru = s·rd; g(s) = s·(1 + k1·s²·rd²) − 1 = 0.
    const T g = s + k1 * s * s * s * rd2 - T(1.0);
    const T dg = T(1.0) + T(3.0) * k1 * s * s * rd2;
    s = s - g / dg;
  }
  x = frame.cx + dx * s * frame.halfWidth;
  y = frame.cy + dy * s * frame.halfWidth;
}

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 distorted (NaN rows stay NaN;
/// k1 = 0 returns an unchanged copy).
cv::Mat distortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame);

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 undistorted.
cv::Mat undistortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame);

}  // namespace veldor
