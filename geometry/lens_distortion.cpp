/*
 * Implements the non-template parts of the radial lens model. It holds one template walker for
 * whole pixel lists, the default frame of an image, the fold radius, and the one-to-one and
 * displacement checks between lenses.
 */
#include "geometry/lens_distortion.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldor {

namespace {

template <bool kDistort>
cv::Mat movePixels(const cv::Mat& pixels, const Lens& lens, const DistortionFrame& frame) {
  CV_Assert(pixels.empty() || (pixels.type() == CV_32F && pixels.cols >= 2));
  cv::Mat moved = pixels.clone();
  // A zero lens leaves pixels in place, so the loop is skipped; the clone still gives the caller
  // its own copy.
  if (lens == Lens{}) return moved;
  for (int i = 0; i < moved.rows; ++i) {
    float* row = moved.ptr<float>(i);
    double x = row[0], y = row[1];
    if (kDistort) {
      distortPixel(lens, frame, x, y);
    } else {
      undistortPixel(lens, frame, x, y);
    }
    row[0] = static_cast<float>(x);
    row[1] = static_cast<float>(y);
  }
  return moved;
}

}  // namespace

DistortionFrame distortionFrame(int rows, int cols) {
  // cx and cy use integer halves while halfWidth keeps the fraction: 1001 columns give cx 500 and
  // halfWidth 500.5.
  return {static_cast<double>(cols / 2), static_cast<double>(rows / 2), cols / 2.0, 1.0};
}

double lensFoldRadius(const Lens& lens) {
  // The observed radius f(r) = r + k1·r³ + k2·r⁵ has f'(r) = 1 + 3·k1·u + 5·k2·u², u = r²: the lens folds
  // at the smallest positive root u of that quadratic.
  const double a = 5.0 * lens.k2, b = 3.0 * lens.k1, c = 1.0;
  double smallest = std::numeric_limits<double>::infinity();
  if (a == 0.0) {
    // With k2 = 0, the derivative 1 + b·u has a positive root only when k1 < 0. For example, k1 =
    // -0.2 gives u = 1/0.6, a fold radius of about 1.29.
    if (b < 0.0) smallest = -c / b;
  } else {
    const double discriminant = b * b - 4.0 * a * c;
    if (discriminant >= 0.0) {
      const double root = std::sqrt(discriminant);
      for (double u : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
        if (u > 0.0 && u < smallest) smallest = u;
      }
    }
  }
  return std::sqrt(smallest);
}

bool lensIsOneToOne(const Lens& lens, const DistortionFrame& frame) {
  const double fold = lensFoldRadius(lens);
  if (!std::isfinite(fold)) return true;
  const double u = fold * fold;
  // The observed radius at the fold must already pass the field. For k1 = -0.2 and k2 = 0 it is
  // 1.29·(1 − 0.2·1.667) ≈ 0.86, under a field of 1, so that lens is not one-to-one.
  return fold * (1.0 + lens.k1 * u + lens.k2 * u * u) > frame.fieldRadius;
}

double lensDisplacement(const Lens& a, const Lens& b) {
  const double d1 = a.k1 - b.k1, d2 = a.k2 - b.k2;
  double largest = std::abs(d1 + d2);  // at r = 1 (and 0 at r = 0)
  if (d2 != 0.0) {
    const double u = -d1 / (2.0 * d2);  // where d1·u + d2·u² turns
    // For example, Δk1 = 0.1 and Δk2 = -0.1 give 0 at r = 1 but 0.025 at u = 0.5, and 0.025 is
    // returned.
    if (u > 0.0 && u < 1.0) largest = std::max(largest, std::abs(d1 * u + d2 * u * u));
  }
  return largest;
}

double lensDisplacement(const PairLenses& a, const PairLenses& b) {
  return std::max(lensDisplacement(a.reference, b.reference), lensDisplacement(a.test, b.test));
}

cv::Mat distortPixels(const cv::Mat& pixels, const Lens& lens, const DistortionFrame& frame) {
  return movePixels<true>(pixels, lens, frame);
}

cv::Mat undistortPixels(const cv::Mat& pixels, const Lens& lens, const DistortionFrame& frame) {
  return movePixels<false>(pixels, lens, frame);
}

}  // namespace veldor
