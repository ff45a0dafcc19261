/*
 * Implements the true optics of realistic pairs in double precision. posedCamera and eyeQuadric
 * turn a pose into a camera and an ellipsoid quadric. castPinholePixel follows a pixel ray into
 * the eye, bends it and solves for the bulged far wall. projectRetinaPoint inverts that cast by
 * fixed-point steps on the pinhole pixel. The image-pixel functions wrap both with the radial
 * lens, so pictures and truth come from the one forward model.
 */
#include "synth/true_optics.h"

namespace veldor::tools {

cv::Matx33d rotationFromDegrees(double a, double b, double g) {
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  const double ca = std::cos(a * kRadians), sa = std::sin(a * kRadians);
  const double cb = std::cos(b * kRadians), sb = std::sin(b * kRadians);
  const double cg = std::cos(g * kRadians), sg = std::sin(g * kRadians);
  const cv::Matx33d rx(1, 0, 0, 0, ca, -sa, 0, sa, ca);
  const cv::Matx33d ry(cb, 0, sb, 0, 1, 0, -sb, 0, cb);
  const cv::Matx33d rz(cg, -sg, 0, sg, cg, 0, 0, 0, 1);
  // Applied to a vector, Rz acts first, then Ry, then Rx.
  return rx * ry * rz;
}

cv::Vec3d vector3d(const cv::Mat& v) {
  return {v.at<float>(0), v.at<float>(1), v.at<float>(2)};
}

PosedCamera posedCamera(const CameraModel& camera, const EyePose& pose, bool test) {
  // The pose and camera angles are added component-wise before one rotation is built; the two
  // rotations are not composed.
  const cv::Vec3d angles = vector3d(pose.rotation) + vector3d(camera.rotation);
  PosedCamera posed;
  posed.R = rotationFromDegrees(angles[0], angles[1], angles[2]);
  posed.T = vector3d(pose.translation) + vector3d(camera.centre);
  // Focal length and pixel size share units; a focal length of 10 with 0.02 per pixel gives 500
  // pixels.
  posed.focalPixels = static_cast<double>(camera.focalLength) / camera.pixelSize;
  const cv::Point2d centre = principalPoint(camera);
  posed.cx = centre.x;
  posed.cy = centre.y;
  posed.rows = camera.rows;
  posed.cols = camera.cols;
  posed.test = test;
  return posed;
}

RadialLens cameraLens(const TrueOptics& optics, const PosedCamera& camera) {
  const bool own = camera.test && optics.ownTestLens;
  // Lens radii are normalised by half the image width; 512 columns give 256.
  return {own ? optics.testK1 : optics.k1, own ? optics.testK2 : optics.k2, camera.cx, camera.cy, camera.cols / 2.0};
}

EyeQuadric eyeQuadric(const EyePose& pose) {
  const cv::Vec3d r = vector3d(pose.radii), e = vector3d(pose.ellipsoidRotation);
  const cv::Matx33d Re = rotationFromDegrees(e[0], e[1], e[2]);
  // Radii (1, 1, 1) give the identity, so the unit sphere satisfies XᵀQX = 1.
  const cv::Matx33d D(1.0 / (r[0] * r[0]), 0, 0, 0, 1.0 / (r[1] * r[1]), 0, 0, 0, 1.0 / (r[2] * r[2]));
  return {Re.t() * D * Re};
}

double bulgeHeight(const TrueOptics& optics, const cv::Vec3d& direction) {
  double height = 0.0;
  for (const RetinalBulge& bulge : optics.bulges) {
    // For unit vectors |a - b|² = 2(1 - a·b), so angle2 is 0 straight along the bulge, giving its
    // full height.
    const double angle2 = 2.0 * (1.0 - direction.dot(bulge.direction));  // ≈ angle² for small angles
    // Bulges add, so overlapping bumps stack.
    height += bulge.height * std::exp(-angle2 / (2.0 * bulge.width * bulge.width));
  }
  return height;
}

bool detail::ellipsoidRoots(const EyeQuadric& eye, const cv::Vec3d& o, const cv::Vec3d& d, double& t0, double& t1) {
  const cv::Vec3d Qd = eye.Q * d, Qo = eye.Q * o;
  // Substituting o + t·d into XᵀQX = 1 gives a·t² + 2b·t + c = 0 with b already halved, so the
  // roots are (-b ± sqrt(b² - a·c)) / a.
  const double a = d.dot(Qd), b = d.dot(Qo), c = o.dot(Qo) - 1.0;
  const double disc = b * b - a * c;
  // A NaN discriminant fails the negated test, so bad input counts as a miss.
  if (!(disc >= 0.0) || a <= 0.0) return false;
  const double root = std::sqrt(disc);
  t0 = (-b - root) / a;
  t1 = (-b + root) / a;
  return true;
}

cv::Vec3d detail::bendRay(const cv::Vec3d& d, double bending) {
  // The clamp keeps acos defined when rounding pushes d[2] just past ±1.
  const double along = std::clamp(d[2], -1.0, 1.0);
  const double alpha = std::acos(along);
  const double lateral = std::hypot(d[0], d[1]);
  // A ray along the axis has no plane in which to turn, so it is returned unchanged.
  if (bending == 0.0 || lateral < 1e-12) return d;
  // With bending 0.1 and α = 0.5, the ray turns to 0.5125 radians from the axis.
  const double turned = alpha + bending * alpha * alpha * alpha;
  // Scaling the lateral part by sin(turned) / lateral and setting z to cos(turned) keeps d unit
  // length and its azimuth unchanged.
  const double s = std::sin(turned) / lateral;
  return {d[0] * s, d[1] * s, std::cos(turned)};
}

cv::Vec3d castPinholePixel(cv::Point2d p, const PosedCamera& camera, const EyeQuadric& eye,
                           const TrueOptics& optics) {
  const cv::Vec3d nan(detail::kNaN, detail::kNaN, detail::kNaN);
  const cv::Matx33d Rt = camera.R.t();
  // Rᵀ·T is the camera centre in world coordinates.
  cv::Vec3d origin = Rt * camera.T;
  cv::Vec3d d = Rt * cv::Vec3d((p.x - camera.cx) / camera.focalPixels, (p.y - camera.cy) / camera.focalPixels, 1.0);
  d /= cv::norm(d);
  double t0 = 0.0, t1 = 0.0;
  if (!detail::ellipsoidRoots(eye, origin, d, t0, t1)) return nan;
  if (optics.bending != 0.0) {
    // max(t0, 0) makes a camera already inside the eye bend the ray at its own position.
    origin += std::max(t0, 0.0) * d;  // the ray turns where it enters the eye
    d = detail::bendRay(d, optics.bending);
    if (!detail::ellipsoidRoots(eye, origin, d, t0, t1)) return nan;
  }
  // The far root t1 is the back wall, where the retina is seen.
  double t = t1;
  if (!optics.bulges.empty()) {
    // Newton steps on g(X) = 1 + h(X/|X|), g(X) = sqrt(XᵀQX) growing linearly out from the centre.
    for (int i = 0; i < 30; ++i) {
      const cv::Vec3d X = origin + t * d;
      const cv::Vec3d QX = eye.Q * X;
      const double g = std::sqrt(X.dot(QX));
      const double slope = d.dot(QX) / g;
      // A non-positive slope means the ray is not moving outwards through the level sets, so
      // Newton cannot converge and the pixel counts as a miss.
      if (!(slope > 1e-9)) return nan;
      const double step = (g - 1.0 - bulgeHeight(optics, X / cv::norm(X))) / slope;
      t -= step;
      if (std::abs(step) < 1e-12) break;
    }
  }
  return origin + t * d;
}

cv::Point2d pinholeProjection(const cv::Vec3d& X, const PosedCamera& camera) {
  const cv::Vec3d c = camera.R * X - camera.T;
  return {camera.cx + camera.focalPixels * c[0] / c[2], camera.cy + camera.focalPixels * c[1] / c[2]};
}

cv::Vec3d castImagePixel(cv::Point2d q, const PosedCamera& camera, const EyeQuadric& eye,
                         const TrueOptics& optics) {
  return castPinholePixel(undistortPixel(q, cameraLens(optics, camera)), camera, eye, optics);
}

cv::Point2d projectRetinaPoint(const cv::Vec3d& X, const PosedCamera& camera, const EyeQuadric& eye,
                               const TrueOptics& optics) {
  const cv::Point2d nan(detail::kNaN, detail::kNaN);
  if (!(std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]))) return nan;
  // A point on or behind the camera's image plane cannot be seen.
  if ((camera.R * X - camera.T)[2] <= 0.0) return nan;
  const cv::Point2d target = pinholeProjection(X, camera);
  cv::Point2d p = target;
  // Each step moves p by the straight-projection error of the cast point; it stops when the cast
  // meets X within 1e-7, or after 40 steps.
  for (int i = 0; i < 40; ++i) {
    const cv::Vec3d seen = castPinholePixel(p, camera, eye, optics);
    if (!std::isfinite(seen[0])) return nan;
    if (cv::norm(seen - X) < 1e-7) break;
    const cv::Point2d step = target - pinholeProjection(seen, camera);
    p += step;
    // Steps above 1e6 pixels are treated as divergence.
    if (!(std::abs(step.x) < 1e6 && std::abs(step.y) < 1e6)) return nan;
  }
  // Failing to meet X within 1e-5 eye units means the point is hidden or out of reach.
  if (!(cv::norm(castPinholePixel(p, camera, eye, optics) - X) < 1e-5)) return nan;
  // Distortion is applied last because the cast works on undistorted pinhole pixels.
  return distortPixel(p, cameraLens(optics, camera));
}

}  // namespace veldor::tools
