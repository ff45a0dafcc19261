/*
 * Maps pixels between a pinhole image and what a one-coefficient radial lens shows: radialLens
 * fixes the centre and radius unit from the image size, distortPixel applies the lens and
 * undistortPixel inverts it.
 */
#include "tools/veldor-synth/lens_distortion.h"

namespace veldor::tools {

RadialLens radialLens(double k1, int rows, int cols) {
  return {k1, static_cast<double>(cols / 2), static_cast<double>(rows / 2), cols / 2.0};
}

cv::Point2d distortPixel(cv::Point2d p, const RadialLens& lens) {
  const double dx = p.x - lens.cx, dy = p.y - lens.cy;
  const double factor = 1.0 + lens.k1 * (dx * dx + dy * dy) / (lens.unit * lens.unit);
  return {lens.cx + dx * factor, lens.cy + dy * factor};
}

cv::Point2d undistortPixel(cv::Point2d q, const RadialLens& lens) {
  if (lens.k1 == 0.0) return q;
  const double dx = q.x - lens.cx, dy = q.y - lens.cy;
  const double seen = std::hypot(dx, dy) / lens.unit;
  // The principal point maps to itself, which also keeps the division by seen below away from
  // zero.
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
