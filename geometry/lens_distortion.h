#pragma once
// Radial lens distortion of a fundus camera, two coefficients: a pinhole pixel p moves to
// c + (p − c)·(1 + k1·r² + k2·r⁴), r = |p − c| / (W/2), with c the principal point (the centre of the
// field-of-view disc; the image centre (cols/2, rows/2) in integer halves where the disc is centred) and
// W the image width. k1 < 0 is barrel distortion. The forms below are templates so that automatic
// differentiation can carry the coefficients through them.

#include <opencv2/core.hpp>

#include <type_traits>

namespace veldor {

/// The two radial coefficients of a lens (dimensionless; r in half image widths).
struct Lens {
  double k1 = 0.0;
  double k2 = 0.0;
};

inline bool operator==(const Lens& a, const Lens& b) { return a.k1 == b.k1 && a.k2 == b.k2; }
inline bool operator!=(const Lens& a, const Lens& b) { return !(a == b); }

/// The lenses of a registration's two cameras. One lens shared by both (the default: one camera took
/// both photographs, or two of one make) converts to a pair of equal lenses; a follow-up visit on
/// another device has a lens of its own for the test camera.
struct PairLenses {
  Lens reference;
  Lens test;

  PairLenses() = default;
  PairLenses(const Lens& shared) : reference(shared), test(shared) {}  // implicit: a shared lens is a pair
  PairLenses(const Lens& referenceLens, const Lens& testLens) : reference(referenceLens), test(testLens) {}

  /// Whether both cameras look through the same lens.
  bool shared() const { return reference == test; }
};

inline bool operator==(const PairLenses& a, const PairLenses& b) {
  return a.reference == b.reference && a.test == b.test;
}
inline bool operator!=(const PairLenses& a, const PairLenses& b) { return !(a == b); }

/// The pixel frame in which a camera's distortion acts: principal point, half the image width, and the
/// radius of the field of view in half widths (where the lens must stay one-to-one).
struct DistortionFrame {
  double cx = 0.0;
  double cy = 0.0;
  double halfWidth = 1.0;
  double fieldRadius = 1.0;
};

/// Returns the frame of an image of `rows` x `cols` pixels with the principal point at the image centre
/// (integer halves) and a field of view reaching the image's half width.
DistortionFrame distortionFrame(int rows, int cols);

/// Returns the factor 1 + k1·q + k2·q² by which the lens scales the offset of a pixel from the principal
/// point, q = r² the offset's square over the square of the half width (given as sum / halfWidth²).
template <typename T>
T distortionFactor(const T& k1, const T& k2, const T& offsetSquared, double halfWidthSquared) {
  const T q = offsetSquared / halfWidthSquared;
  return T(1.0) + k1 * offsetSquared / halfWidthSquared + k2 * q * q;
}

/// Moves the pinhole pixel (x, y) to where a lens of coefficients k1, k2 images it (pixels in, pixels out).
template <typename T>
void distortPixel(const T& k1, const T& k2, const DistortionFrame& frame, T& x, T& y) {
  const T dx = x - frame.cx, dy = y - frame.cy;
  const T factor = distortionFactor(k1, k2, dx * dx + dy * dy, frame.halfWidth * frame.halfWidth);
  x = frame.cx + dx * factor;
  y = frame.cy + dy * factor;
}

/// distortPixel with the coefficients of `lens`.
inline void distortPixel(const Lens& lens, const DistortionFrame& frame, double& x, double& y) {
  distortPixel(lens.k1, lens.k2, frame, x, y);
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
/// the root of g(s) = s·(1 + k1·s²·rd² + k2·s⁴·rd⁴) − 1 by Newton steps from s = 1 (exact to far below
/// 1e-4 px wherever the lens is one-to-one, see lensFoldRadius). Working with the factor, the centre
/// needs no division.
inline double undistortionFactor(double k1, double k2, double rd2) {
  double s = 1.0;
  for (int iteration = 0; iteration < 8; ++iteration) {
    const double s2 = s * s;
    const double g = s + k1 * s * s2 * rd2 + k2 * s * s2 * s2 * rd2 * rd2 - 1.0;
    const double dg = 1.0 + 3.0 * k1 * s2 * rd2 + 5.0 * k2 * s2 * s2 * rd2 * rd2;
    s -= g / dg;
  }
  return s;
}

/// Moves the observed pixel (x, y) back to its pinhole position: the inverse of distortPixel. The
/// Newton steps run on plain values; one last step in T, from the converged root, carries the exact
/// derivatives of the root with respect to the coefficients and the pixel.
template <typename T>
void undistortPixel(const T& k1, const T& k2, const DistortionFrame& frame, T& x, T& y) {
  const T dx = (x - frame.cx) / frame.halfWidth, dy = (y - frame.cy) / frame.halfWidth;
  const T rd2 = dx * dx + dy * dy;
  const T s0(undistortionFactor(plainValue(k1), plainValue(k2), plainValue(rd2)));
  const T s02 = s0 * s0;
  const T s = s0 - (s0 + k1 * s0 * s02 * rd2 + k2 * s0 * s02 * s02 * rd2 * rd2 - T(1.0)) /
                       (T(1.0) + T(3.0) * k1 * s02 * rd2 + T(5.0) * k2 * s02 * s02 * rd2 * rd2);
  x = frame.cx + dx * s * frame.halfWidth;
  y = frame.cy + dy * s * frame.halfWidth;
}

/// undistortPixel with the coefficients of `lens`.
inline void undistortPixel(const Lens& lens, const DistortionFrame& frame, double& x, double& y) {
  undistortPixel(lens.k1, lens.k2, frame, x, y);
}

/// Writes the pinhole position (x, y) of an observed pixel given as plain numbers: undistortPixel, with
/// the derivatives with respect to the coefficients alone carried, as ds/dk1 = −s³·rd² / g'(s) and
/// ds/dk2 = −s⁵·rd⁴ / g'(s).
template <typename T>
void undistortObservedPixel(const T& k1, const T& k2, const DistortionFrame& frame, double observedX,
                            double observedY, T& x, T& y) {
  const double dx = (observedX - frame.cx) / frame.halfWidth, dy = (observedY - frame.cy) / frame.halfWidth;
  const double rd2 = dx * dx + dy * dy;
  const double a = plainValue(k1), b = plainValue(k2);
  const double root = undistortionFactor(a, b, rd2);
  const double root2 = root * root;
  const double slope = 1.0 + 3.0 * a * root2 * rd2 + 5.0 * b * root2 * root2 * rd2 * rd2;
  const T s = (k1 - T(a)) * (-root * root2 * rd2 / slope) + (k2 - T(b)) * (-root * root2 * root2 * rd2 * rd2 / slope) +
              T(root);
  x = dx * frame.halfWidth * s + T(frame.cx);
  y = dy * frame.halfWidth * s + T(frame.cy);
}

/// Returns the smallest pinhole radius (half widths) at which the lens folds, where the observed radius
/// ru·(1 + k1·ru² + k2·ru⁴) stops growing; infinity when it grows for every radius.
double lensFoldRadius(const Lens& lens);

/// Returns whether the lens is one-to-one over the frame's field of view: the observed radius grows with
/// the pinhole radius until it passes fieldRadius.
bool lensIsOneToOne(const Lens& lens, const DistortionFrame& frame);

/// Returns how far the two lenses place a pixel apart within the half width, as a fraction of its
/// radius: the largest |Δk1·r² + Δk2·r⁴| over r in [0, 1].
double lensDisplacement(const Lens& a, const Lens& b);

/// Returns the larger lensDisplacement of the two cameras' lenses.
double lensDisplacement(const PairLenses& a, const PairLenses& b);

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 distorted (NaN rows stay NaN;
/// a lens of zero coefficients returns an unchanged copy).
cv::Mat distortPixels(const cv::Mat& pixels, const Lens& lens, const DistortionFrame& frame);

/// Returns a copy of the N x >=2 CV_32F pixel list with columns 0 and 1 undistorted.
cv::Mat undistortPixels(const cv::Mat& pixels, const Lens& lens, const DistortionFrame& frame);

}  // namespace veldor
