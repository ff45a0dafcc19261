#pragma once
// A start pose from the correspondences alone: the reference points are placed on the initial eye and
// a perspective-n-point estimate says where the test camera stands.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace veldor {

/// How a start estimate ended.
enum class StartOutcome {
  Off,               // the RANSAC start is switched off: nothing was tried
  TooFewPoints,      // three or fewer usable correspondences: nothing was tried
  NoPlausibleStart,  // every solution put the camera where it cannot stand
  Found,
};

/// A start pose of the test camera: translation and rotation (1x3 CV_32F, eye units and degrees, pose
/// convention), empty unless the outcome is Found.
struct StartEstimate {
  StartOutcome outcome = StartOutcome::TooFewPoints;
  cv::Mat translation;
  cv::Mat rotation;
};

/// The settings of the RANSAC start.
struct RansacOptions {
  bool enabled = false;       // estimate a start at all
  cv::Mat initialEyeRadii;    // 1x3 CV_32F: the eye the reference points are placed on
  float keptFraction = 1.0f;  // the objective's kept fraction, which ranks the candidate starts
};

/// Returns how the start of `pose` was found, and sets it: from a RANSAC PnP estimate (seeded with
/// `seed`) when options.enabled and both the reference points and the usable (non-NaN) correspondences
/// number more than three — translation and rotation of the estimate (Found), or zero when no
/// candidate is plausible (NoPlausibleStart); otherwise (Off, TooFewPoints) translation, rotation and
/// ellipsoid rotation are set to zero and radii to initialEyeRadii. Prints and writes nothing.
StartOutcome estimateStartPose(const ImageSet& referenceSet, const ImageSet& testSet,
                               const CameraModel& referenceCamera, const RansacOptions& options, EyePose& pose,
                               std::uint64_t seed);

/// Returns the start pose from the case's reference sensor points cast onto the case pose's ellipsoid
/// (object points) and the first two columns of `testPixelPoints` (pixels of case.camera).
/// Correspondences with a NaN object or image point are left out. The candidates are the RANSAC
/// consensus (iterative PnP, 100 iterations, 8 px, the generator seeded with `seed`) and the SQPnP,
/// EPnP and iterative solutions on its inliers; of those that are plausible starts (isPlausibleStart
/// over the points used) the one with the lowest mean kept correspondence distance (keptFraction) is
/// returned.
StartEstimate estimatePoseFromMatches(const RegistrationCase& registrationCase, const cv::Mat& testPixelPoints,
                                      float keptFraction, std::uint64_t seed);

/// Returns the angles (a, b, g) in degrees, 1x3 CV_32F, with eulerToRotation(a, b, g) = `rotation`
/// (3x3, any depth): a = atan2(-M12, M22), b = asin(M02), g = atan2(-M01, M00); b in [-90, 90].
cv::Mat matrixToAngles(const cv::Mat& rotation);

}  // namespace veldor
