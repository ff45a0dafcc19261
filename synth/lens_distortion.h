#pragma once
// The radial lens distortion of a fundus camera, two coefficients: a pinhole pixel p is seen at
// c + (p - c)(1 + k1·r² + k2·r⁴), c the principal point (the centre of the field-of-view disc) and
// r = |p - c| / (cols/2). Barrel distortion has k1 < 0.

#include <opencv2/core.hpp>

#include <cmath>

namespace veldor::tools {

/// One camera's lens: the coefficients, the principal point (pixels) and the radius unit (pixels).
struct RadialLens {
  double k1 = 0.0;
  double k2 = 0.0;
  double cx = 0.0, cy = 0.0;
  double unit = 1.0;
};

/// Returns the lens of coefficients k1, k2 for images of rows x cols pixels with the principal point at
/// the image centre (cols/2, rows/2 in integer halves) moved by `shift` (pixels).
RadialLens radialLens(double k1, int rows, int cols, double k2 = 0.0, cv::Point2d shift = {});

/// Returns the pixel at which the lens shows the pinhole pixel `p`.
cv::Point2d distortPixel(cv::Point2d p, const RadialLens& lens);

/// Returns the pinhole pixel that the lens shows at `q`: the radius solves r·(1 + k1·r² + k2·r⁴) =
/// |q - c|/unit by Newton's method from r = |q - c|/unit (one-to-one while 1 + 3·k1·r² + 5·k2·r⁴ > 0,
/// over the field of view for the drawn lenses).
cv::Point2d undistortPixel(cv::Point2d q, const RadialLens& lens);

}  // namespace veldor::tools
