/*
 * Screens candidate start poses and scores a registration case. isPlausibleStart converts the
 * Euler rotation, the translation and the reference centre to double, then rejects a pose for any
 * of three reasons: its test camera centre lies too far away, its rotation turns too far, or it
 * puts an eye point behind either camera. meanKeptDistance back-projects the case's
 * correspondences, sorts their 3D distances with NaN last, and averages the smallest keptCount of
 * them.
 */
#include "pose/start_plausibility.h"

#include "geometry/eye_pose.h"
#include "geometry/ray_ellipsoid.h"
#include "pose/objective.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldor {

bool isPlausibleStart(const cv::Mat& translation, const cv::Mat& rotation, const CameraModel& camera,
                      const cv::Mat& eyePoints) {
  cv::Mat testFromWorld, t, centre;
  eulerToRotation(rotation).convertTo(testFromWorld, CV_64F);
  translation.reshape(1, 3).convertTo(t, CV_64F);
  camera.centre.reshape(1, 3).convertTo(centre, CV_64F);
  // checkRange fails on NaN or infinite entries, so a solver output like that is rejected before
  // any comparison.
  if (!cv::checkRange(testFromWorld) || !cv::checkRange(t)) return false;

  const cv::Mat shift = centre + t;  // the test camera sees X at testFromWorld·X − (C + t)
  const cv::Mat testCentre = testFromWorld.t() * shift;
  // With lensToCorneaDistance 20 the reach is 2·(20 + 12) = 64 eye units.
  const double reach = 2.0 * (static_cast<double>(camera.lensToCorneaDistance) + 12.0);
  // The negated test also rejects a NaN distance.
  if (!(cv::norm(testCentre - centre) <= reach)) return false;

  // For a rotation matrix trace = 1 + 2·cos θ, so trace 1 gives cosine 0 (90°); the clamp absorbs
  // rounding just outside [−1, 1].
  const double cosine = std::clamp((cv::trace(testFromWorld)[0] - 1.0) / 2.0, -1.0, 1.0);
  if (cosine < 0.0) return false;  // turned by more than 90 degrees

  for (int i = 0; i < eyePoints.rows; ++i) {
    const float* x = eyePoints.ptr<float>(i);
    const double inReference = x[2] - centre.at<double>(2);
    // The third row of testFromWorld·x − shift: the depth of x along the test camera's axis.
    const double inTest = testFromWorld.at<double>(2, 0) * x[0] + testFromWorld.at<double>(2, 1) * x[1] +
                          testFromWorld.at<double>(2, 2) * x[2] -
                          shift.at<double>(2);
    // Negated so that a NaN depth also rejects the pose.
    if (!(inReference > 0.0) || !(inTest > 0.0)) return false;
  }
  return true;
}

double meanKeptDistance(const RegistrationCase& registrationCase, float keptFraction) {
  const auto [onReference, onTest] = backProjectCorrespondences(registrationCase);
  std::vector<float> distances;
  distances.reserve(onReference.rows);
  for (int i = 0; i < onReference.rows; ++i) {
    const float* a = onReference.ptr<float>(i);
    const float* b = onTest.ptr<float>(i);
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    distances.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  // NaN distances rank after every number.
  std::sort(distances.begin(), distances.end(), [](float x, float y) {
    // Two NaNs compare false both ways, so the order stays strict-weak.
    return std::isnan(y) ? !std::isnan(x) : x < y;
  });
  const int kept = keptCount(static_cast<int>(distances.size()), keptFraction);
  // Guards the division below against a zero count.
  if (kept == 0) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (int i = 0; i < kept; ++i) sum += distances[i];
  return sum / kept;
}

}  // namespace veldor
