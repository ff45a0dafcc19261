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
RadialLens radialLens(double k1, int rows, int cols);

/// Returns the pixel at which the lens shows the pinhole pixel `p`.
cv::Point2d distortPixel(cv::Point2d p, const RadialLens& lens);

/// Returns the pinhole pixel that the lens shows at `q`: the radius solves r·(1 + k1·r²) = |q - c|/unit
/// by Newton's method from r = |q - c|/unit (one-to-one while 1 + 3·k1·r² > 0, i.e. over the field
/// of view for |k1| up to about 0.3).
cv::Point2d undistortPixel(cv::Point2d q, const RadialLens& lens);

}  // namespace veldor::tools
