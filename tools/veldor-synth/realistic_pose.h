#pragma once
// Where the test camera of a realistic pair stands: a fundus camera swings about a pivot in front of
// the eye (near the pupil) to look at another part of the retina, so its pose is a rotation about that
// pivot with a little translation. The swing is chosen to give a wanted overlap, measured through the
// true optics.

#include "tools/veldor-synth/true_optics.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace veldor::tools {

/// A swing of the camera: its direction around the optical axis (radians), the roll about the axis
/// (degrees), the pivot's distance in front of the eye centre (eye units), and a small extra translation.
struct CameraSwing {
  double azimuth = 0.0;
  double roll = 0.0;
  double pivotDepth = 6.0;
  cv::Vec3d shift{0.0, 0.0, 0.0};
};

constexpr double kMaxRotationDegrees = 20.0;

/// Returns the test camera pose (veldor's translation and rotation in degrees) of `swing` tilted by
/// `tilt` degrees: rotation angles (tilt·sin azimuth, tilt·cos azimuth, roll) = R, and the translation
/// (R - I)·P + shift that keeps the pivot P = (0, 0, -pivotDepth) in place.
inline CameraPose swingPose(const CameraSwing& swing, double tilt) {
  const double a = tilt * std::sin(swing.azimuth), b = tilt * std::cos(swing.azimuth);
  const cv::Matx33d R = rotationFromDegrees(a, b, swing.roll);
  const cv::Vec3d pivot(0.0, 0.0, -swing.pivotDepth);
  const cv::Vec3d t = R * pivot - pivot + swing.shift;
  return {t[0], t[1], t[2], a, b, swing.roll};
}

/// Returns the angle (degrees) of the rotation of a pose's rotation angles.
inline double rotationAngleDegrees(const CameraPose& pose) {
  const cv::Matx33d R = rotationFromDegrees(pose[3], pose[4], pose[5]);
  const double cosine = std::clamp((R(0, 0) + R(1, 1) + R(2, 2) - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(cosine) * 180.0 / 3.14159265358979323846;
}

/// Returns the overlap of a pair: the fraction of a grid of reference field-of-view pixels (spacing
/// size/48) whose retina points the test camera sees within its field of view `rim` pixels wide.
inline double pairOverlap(const PosedCamera& reference, const PosedCamera& test, const EyeQuadric& eye,
                          const TrueOptics& optics, int size, double rim) {
  const double spacing = size / 48.0, centre = size / 2;
  int inside = 0, seen = 0;
  for (double y = centre - rim; y <= centre + rim; y += spacing) {
    for (double x = centre - rim; x <= centre + rim; x += spacing) {
      if (std::hypot(x - centre, y - centre) > rim) continue;
      ++inside;
      const cv::Point2d q = projectRetinaPoint(castImagePixel({x, y}, reference, eye, optics), test, eye, optics);
      if (std::hypot(q.x - test.cx, q.y - test.cy) <= rim) ++seen;  // NaN fails
    }
  }
  return inside == 0 ? 0.0 : static_cast<double>(seen) / inside;
}

/// Returns the pose of `swing` whose overlap with the reference camera is `overlap` (to 0.005): the
/// tilt is found by bisection up to a whole rotation of 20 degrees; where even that overlaps too much,
/// the pivot moves forward (up to 11 eye units in front of the centre) so the same tilt reaches
/// further. `swing` returns the pivot used.
inline CameraPose poseForOverlap(double overlap, CameraSwing& swing, const CameraModel& camera, const EyeShape& shape,
                                 const TrueOptics& optics, int size, double rim) {
  const EyePose referencePose = synthPose({0, 0, 0, 0, 0, 0}, shape);
  const PosedCamera reference = posedCamera(camera, referencePose);
  const EyeQuadric eye = eyeQuadric(referencePose);
  auto overlapAt = [&](double tilt) {
    return pairOverlap(reference, posedCamera(camera, synthPose(swingPose(swing, tilt), shape)), eye, optics, size, rim);
  };
  double maxTilt = std::sqrt(std::max(0.0, kMaxRotationDegrees * kMaxRotationDegrees - swing.roll * swing.roll));
  while (maxTilt > 0.0 && rotationAngleDegrees(swingPose(swing, maxTilt)) > kMaxRotationDegrees) maxTilt -= 0.05;
  while (swing.pivotDepth < 11.0 && overlapAt(maxTilt) > overlap) swing.pivotDepth += 1.0;
  double low = 0.0, high = maxTilt;
  for (int i = 0; i < 30 && high - low > 1e-3; ++i) {
    const double middle = 0.5 * (low + high);
    (overlapAt(middle) > overlap ? low : high) = middle;
  }
  return swingPose(swing, high);
}

}  // namespace veldor::tools
