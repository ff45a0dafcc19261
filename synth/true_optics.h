#pragma once
// The true optics of a realistic pair, beyond veldor's eye model: the fundus camera's radial lens
// distortion, a retina that bulges out of the ellipsoid, and the eye's own optics bending every ray by
// its angle to the eye's axis. One forward model both images the retina and carries the true points,
// so the pictures and their truth agree exactly.

#include "synth/lens_distortion.h"
#include "synth/synth_cameras.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldor::tools {

/// A smooth bump of the retina: in the direction `direction` (unit, from the eye centre) the retina
/// stands `height` times the ellipsoid's local radius further out (inwards when negative), falling off
/// as a Gaussian of the angle to that direction with `width` radians.
struct RetinalBulge {
  cv::Vec3d direction;
  double height = 0.0;
  double width = 0.3;
};

/// Everything that images the retina besides the pinhole camera and the ellipsoid. All zero: veldor's
/// own model.
struct TrueOptics {
  // Radial lens distortion of the reference camera, and of the test cameras unless they have their own:
  // p_d = c + (p - c)(1 + k1·r² + k2·r⁴), r = |p - c| / (cols/2), c the centre of the field-of-view disc.
  double k1 = 0.0;
  double k2 = 0.0;
  bool ownTestLens = false;  // the test cameras look through a lens of their own (another device)
  double testK1 = 0.0;
  double testK2 = 0.0;
  cv::Point2d discShift;  // the field-of-view disc's centre (the principal point) minus the image centre, pixels
  double bending = 0.0;  // the eye's optics turn a ray away from the eye's axis by bending·α³ radians, α its angle to the axis
  std::vector<RetinalBulge> bulges;
};

/// A veldor camera standing at a pose, in double precision: the camera sees X at R·X - T (camera
/// coordinates), its centre is Rᵀ·T, and its pixels lie at (cx, cy) + focalPixels·(x/z, y/z).
struct PosedCamera {
  cv::Matx33d R;
  cv::Vec3d T;
  double focalPixels = 1.0;
  double cx = 0.0, cy = 0.0;
  int rows = 0, cols = 0;
  bool test = false;  // a test camera: it looks through the optics' test lens
};

/// The eye of a pose: quadric Q of the ellipsoid XᵀQX = 1, centred at the origin.
struct EyeQuadric {
  cv::Matx33d Q;
};

/// Returns the rotation Rx(a)·Ry(b)·Rz(g) for angles (a, b, g) in degrees, in double precision.
cv::Matx33d rotationFromDegrees(double a, double b, double g);

/// Returns the three floats of a 1x3 CV_32F vector as doubles.
cv::Vec3d vector3d(const cv::Mat& v);

/// Returns `camera` standing at `pose` (veldor's convention: angles pose.rotation + camera.rotation,
/// T = pose.translation + camera.centre), its principal point the camera's; `test` for a test camera.
PosedCamera posedCamera(const CameraModel& camera, const EyePose& pose, bool test = false);

/// Returns the lens through which `camera` sees: the test lens for a test camera where the optics have
/// one, else the reference lens, about the camera's principal point.
RadialLens cameraLens(const TrueOptics& optics, const PosedCamera& camera);

/// Returns the quadric of the pose's ellipsoid: Reᵀ·diag(1/A², 1/B², 1/C²)·Re.
EyeQuadric eyeQuadric(const EyePose& pose);

/// Returns the relative height of the retina above the ellipsoid in the unit direction `direction`.
double bulgeHeight(const TrueOptics& optics, const cv::Vec3d& direction);

namespace detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The roots t0 <= t1 of the ray o + t·d (d unit) on the ellipsoid; false on a miss.
bool ellipsoidRoots(const EyeQuadric& eye, const cv::Vec3d& o, const cv::Vec3d& d, double& t0, double& t1);

// Returns d turned in the plane of d and the eye's axis (+z) away from the axis by bending·α³.
cv::Vec3d bendRay(const cv::Vec3d& d, double bending);

}  // namespace detail

/// Returns the retina point (eye units, world frame) seen through the pinhole pixel `p` (no lens
/// distortion) of `camera`: the ray enters the eye, is bent by the eye's optics, and meets the
/// bulged far wall. NaN coordinates when the ray misses the eye.
cv::Vec3d castPinholePixel(cv::Point2d p, const PosedCamera& camera, const EyeQuadric& eye,
                           const TrueOptics& optics);

/// Returns the pinhole pixel (no lens distortion) at which `camera` sees the world point X along a
/// straight line.
cv::Point2d pinholeProjection(const cv::Vec3d& X, const PosedCamera& camera);

/// Returns the retina point seen at the image pixel `q` of `camera` (lens distortion included).
cv::Vec3d castImagePixel(cv::Point2d q, const PosedCamera& camera, const EyeQuadric& eye,
                         const TrueOptics& optics);

/// Returns the image pixel (lens distortion included) at which `camera` sees the retina point X, found
/// by fixed-point steps on the pinhole pixel: p += π(X) - π(cast(p)), π the straight projection.
/// NaN when the steps do not meet X to 1e-5 eye units (X hidden or outside the camera's reach).
cv::Point2d projectRetinaPoint(const cv::Vec3d& X, const PosedCamera& camera, const EyeQuadric& eye,
                               const TrueOptics& optics);

}  // namespace veldor::tools
