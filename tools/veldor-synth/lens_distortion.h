#pragma once
// The radial lens distortion of a fundus camera, one coefficient: a pinhole pixel p is seen at
// c + (p - c)(1 + k1·r²), c the principal point (cols/2, rows/2 in integer halves) and
// r = |p - c| / (cols/2). Barrel distortion has k1 < 0.

#include <opencv2/core.hpp>

#include <cmath>

namespace veldor::tools {

/// One camera's lens: the coefficient, the principal point (pixels) and the radius unit (pixels).
struct RadialLens {
  double k1 = 0.0;
  double cx = 0.0, cy = 0.0;
  double unit = 1.0;
};

/// Returns the lens of coefficient k1 for images of rows x cols pixels.
inline RadialLens radialLens(double k1, int rows, int cols) {
  return {k1, static_cast<double>(cols / 2), static_cast<double>(rows / 2), cols / 2.0};
}

/// Returns the pixel at which the lens shows the pinhole pixel `p`.
inline cv::Point2d distortPixel(cv::Point2d p, const RadialLens& lens) {
  const double dx = p.x - lens.cx, dy = p.y - lens.cy;
  const double factor = 1.0 + lens.k1 * (dx * dx + dy * dy) / (lens.unit * lens.unit);
  return {lens.cx + dx * factor, lens.cy + dy * factor};
}

/// Returns the pinhole pixel that the lens shows at `q`: the radius solves r·(1 + k1·r²) = |q - c|/unit
/// by Newton's method from r = |q - c|/unit (one-to-one while 1 + 3·k1·r² > 0, i.e. over the field
/// of view for |k1| up to about 0.3).
inline cv::Point2d undistortPixel(cv::Point2d q, const RadialLens& lens) {
  if (lens.k1 == 0.0) return q;
  const double dx = q.x - lens.cx, dy = q.y - lens.cy;
  const double seen = std::hypot(dx, dy) / lens.unit;
  if (seen == 0.0) return q;
  double r = seen;
  for (int i = 0; i < 12; ++i) {
    const double step = (r * (1.0 + lens.k1 * r * r) - seen) / (1.0 + 3.0 * lens.k1 * r * r);
    r -= step;
    if (std::abs(step) < 1e-13) break;
  }
  const double scale = r / seen;
  return {lens.cx + dx * scale, lens.cy + dy * scale};
}

}  // namespace veldor::tools
