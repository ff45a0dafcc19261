/*
 * Places the test camera of a realistic pair by swinging it about a pivot in front of the eye,
 * then searches for the swing that gives a wanted overlap. swingPose turns a swing and a tilt into
 * a pose. pairOverlap samples reference field-of-view pixels, casts each onto the retina and
 * projects it into the test camera. poseForOverlap caps the tilt so the whole rotation stays
 * within kMaxRotationDegrees, deepens the pivot while even that tilt overlaps too much, then
 * bisects the tilt; the pivot depth it settles on is written back into `swing`.
 */
#include "synth/realistic_pose.h"

namespace veldor::tools {

CameraPose swingPose(const CameraSwing& swing, double tilt) {
  // The tilt is shared between the first two angles by azimuth: tilt 10 at azimuth 0 gives (0,
  // 10), at π/2 about (10, 0).
  const double a = tilt * std::sin(swing.azimuth), b = tilt * std::cos(swing.azimuth);
  const cv::Matx33d R = rotationFromDegrees(a, b, swing.roll);
  const cv::Vec3d pivot(0.0, 0.0, -swing.pivotDepth);
  const cv::Vec3d t = R * pivot - pivot + swing.shift;
  return {t[0], t[1], t[2], a, b, swing.roll};
}

double rotationAngleDegrees(const CameraPose& pose) {
  const cv::Matx33d R = rotationFromDegrees(pose[3], pose[4], pose[5]);
  // The trace of a rotation is 1 + 2·cos θ; the clamp stops rounding past ±1 from making acos
  // return NaN. The identity has trace 3, so cosine 1 and 0 degrees.
  const double cosine = std::clamp((R(0, 0) + R(1, 1) + R(2, 2) - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(cosine) * 180.0 / 3.14159265358979323846;
}

bool insideImage(double x, double y, const PosedCamera& camera) {
  // Pixel centres run from 0 to cols − 1; a NaN coordinate fails every comparison and counts as
  // outside.
  return x >= 0.0 && y >= 0.0 && x <= camera.cols - 1.0 && y <= camera.rows - 1.0;
}

double pairOverlap(const PosedCamera& reference, const PosedCamera& test, const EyeQuadric& eye,
                   const TrueOptics& optics, int size, double rim) {
  // About 48 samples span the image width: size 512 gives a spacing of about 10.7 pixels.
  const double spacing = size / 48.0;
  int inside = 0, seen = 0;
  for (double y = reference.cy - rim; y <= reference.cy + rim; y += spacing) {
    for (double x = reference.cx - rim; x <= reference.cx + rim; x += spacing) {
      if (std::hypot(x - reference.cx, y - reference.cy) > rim || !insideImage(x, y, reference)) continue;
      ++inside;
      const cv::Point2d q = projectRetinaPoint(castImagePixel({x, y}, reference, eye, optics), test, eye, optics);
      if (std::hypot(q.x - test.cx, q.y - test.cy) <= rim && insideImage(q.x, q.y, test)) ++seen;  // NaN fails
    }
  }
  // With no sample inside the disc the overlap is 0 rather than 0/0.
  return inside == 0 ? 0.0 : static_cast<double>(seen) / inside;
}

CameraPose poseForOverlap(double overlap, CameraSwing& swing, const CameraModel& camera, const EyeShape& shape,
                          const TrueOptics& optics, int size, double rim) {
  const EyePose referencePose = synthPose({0, 0, 0, 0, 0, 0}, shape);
  const PosedCamera reference = posedCamera(camera, referencePose);
  const EyeQuadric eye = eyeQuadric(referencePose);
  auto overlapAt = [&](double tilt) {
    return pairOverlap(reference, posedCamera(camera, synthPose(swingPose(swing, tilt), shape), true), eye, optics,
                       size, rim);
  };
  // Starting from √(20² − roll²) makes tilt and roll together about 20 degrees (roll 12 gives 16);
  // the next loop steps down by 0.05 until the true combined angle is within the limit.
  double maxTilt = std::sqrt(std::max(0.0, kMaxRotationDegrees * kMaxRotationDegrees - swing.roll * swing.roll));
  while (maxTilt > 0.0 && rotationAngleDegrees(swingPose(swing, maxTilt)) > kMaxRotationDegrees) maxTilt -= 0.05;
  while (swing.pivotDepth < 11.0 && overlapAt(maxTilt) > overlap) swing.pivotDepth += 1.0;
  // The bisection assumes overlap falls as tilt grows: `low` keeps tilts still overlapping more
  // than wanted, `high` those at or below.
  double low = 0.0, high = maxTilt;
  // At most 30 halvings, stopping once the bracket is under 0.001 degree.
  for (int i = 0; i < 30 && high - low > 1e-3; ++i) {
    const double middle = 0.5 * (low + high);
    (overlapAt(middle) > overlap ? low : high) = middle;
  }
  // Returning `high` gives overlap at or below the target; if the overlap at maxTilt still exceeds
  // it, `high` remains maxTilt.
  return swingPose(swing, high);
}

}  // namespace veldor::tools
