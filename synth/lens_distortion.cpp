/*
 * Applies and inverts the two-coefficient radial model, with radialLens fixing the centre and
 * radius unit that both directions share.
 */
#include "synth/lens_distortion.h"

namespace veldor::tools {

RadialLens radialLens(double k1, int rows, int cols, double k2, cv::Point2d shift) {
  return {k1, k2, cols / 2 + shift.x, rows / 2 + shift.y, cols / 2.0};
}

cv::Point2d distortPixel(cv::Point2d p, const RadialLens& lens) {
  const double dx = p.x - lens.cx, dy = p.y - lens.cy;
  const double r2 = (dx * dx + dy * dy) / (lens.unit * lens.unit);
  // Example: with cols 512 and k1 -0.05, a pixel 256 px right of the centre has r = 1 and factor
  // 0.95, so it is seen 243.2 px out.
  const double factor = 1.0 + lens.k1 * r2 + lens.k2 * r2 * r2;
  return {lens.cx + dx * factor, lens.cy + dy * factor};
}

cv::Point2d undistortPixel(cv::Point2d q, const RadialLens& lens) {
  if (lens.k1 == 0.0 && lens.k2 == 0.0) return q;
  const double dx = q.x - lens.cx, dy = q.y - lens.cy;
  const double seen = std::hypot(dx, dy) / lens.unit;
  // Returning here also keeps the later division by `seen` from being a division by zero.
  if (seen == 0.0) return q;
  double r = seen;
  for (int i = 0; i < 12; ++i) {
    const double r2 = r * r;
    const double step = (r * (1.0 + lens.k1 * r2 + lens.k2 * r2 * r2) - seen) /
                        (1.0 + 3.0 * lens.k1 * r2 + 5.0 * lens.k2 * r2 * r2);
    r -= step;
    if (std::abs(step) < 1e-13) break;
  }
  const double scale = r / seen;
  return {lens.cx + dx * scale, lens.cy + dy * scale};
}

}  // namespace veldor::tools
