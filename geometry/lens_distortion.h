#pragma once
// Radial lens distortion of a fundus camera, one coefficient k1: a pinhole pixel p moves to
// c + (p − c)·(1 + k1·r²), r = |p − c| / (W/2), with c the principal point (cols/2, rows/2 in integer
// halves) and W the image width. k1 < 0 is barrel distortion. The forms below are templates so that
// automatic differentiation can carry k1 through them.

#include <opencv2/core.hpp>

#include <type_traits>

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

/// Returns the plain value of a number: itself, or the value part of an automatic-differentiation number.
template <typename T>
double plainValue(const T& value) {
  if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<double>(value);
  } else {
    return value.a;
  }
}

/// Returns the factor s with s·rd the pinhole radius of the normalised observed radius rd (rd2 = rd²):
/// the root of g(s) = s·(1 + k1·s²·rd²) − 1 by Newton steps from s = 1 (exact to far below 1e-4 px
/// wherever the lens is one-to-one, for barrel distortion ru < sqrt(−1/(3·k1)): the whole image for
/// k1 ≥ −0.15). Working with the factor, the centre needs no division.
inline double undistortionFactor(double k1, double rd2) {
  double s = 1.0;
  for (int iteration = 0; iteration < 8; ++iteration) {
    const double g = s + k1 * s * s * s * rd2 - 1.0;
    const double dg = 1.0 + 3.0 * k1 * s * s * rd2;
    s -= g / dg;
  }
  return s;
}

/// Moves the observed pixel (x, y) back to its pinhole position: the inverse of distortPixel. The
/// Newton steps run on plain values; one last step in T, from the converged root, carries the exact
/// derivatives of the root with respect to k1 and the pixel.
template <typename T>
void undistortPixel(const T& k1, const DistortionFrame& frame, T& x, T& y) {
  const T dx = (x - frame.cx) / frame.halfWidth, dy = (y - frame.cy) / frame.halfWidth;
  const T rd2 = dx * dx + dy * dy;
  const T s0(undistortionFactor(plainValue(k1), plainValue(rd2)));
  const T s = s0 - (s0 + k1 * s0 * s0 * s0 * rd2 - T(1.0)) / (T(1.0) + T(3.0) * k1 * s0 * s0 * rd2);
  x = frame.cx + dx * s * frame.halfWidth;
  y = frame.cy + dy * s * frame.halfWidth;
}

/// Writes the pinhole position (x, y) of an observed pixel given as plain numbers: undistortPixel, with
/// the derivative with respect to k1 alone carried, as ds/dk1 = −s³·rd² / (1 + 3·k1·s²·rd²).
template <typename T>
void undistortObservedPixel(const T& k1, const DistortionFrame& frame, double observedX, double observedY, T& x,
                            T& y) {
  const double dx = (observedX - frame.cx) / frame.halfWidth, dy = (observedY - frame.cy) / frame.halfWidth;
  const double rd2 = dx * dx + dy * dy;
  const double k = plainValue(k1);
  const double root = undistortionFactor(k, rd2);
  const double slope = -root * root * root * rd2 / (1.0 + 3.0 * k * root * root * rd2);
  const T s = (k1 - T(k)) * slope + T(root);
  x = dx * frame.halfWidth * s + T(frame.cx);
  y = dy * frame.halfWidth * s + T(frame.cy);
}

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 distorted (NaN rows stay NaN;
/// k1 = 0 returns an unchanged copy).
cv::Mat distortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame);

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 undistorted.
cv::Mat undistortPixels(const cv::Mat& pixels, double k1, const DistortionFrame& frame);

}  // namespace veldor
