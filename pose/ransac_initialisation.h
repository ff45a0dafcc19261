#pragma once
// A start pose from the correspondences alone: the reference points are placed on the initial eye and
// a perspective-n-point estimate says where the test camera stands.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/run_config.h"
#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>

namespace veldor {

/// Fills pose.translation and pose.rotation from a RANSAC PnP estimate when config.ransacInitialization
/// is on and both the reference points and the usable (non-NaN) correspondences number more than three;
/// otherwise sets translation, rotation and ellipsoid rotation to zero and radii to initialEyeRadii and
/// does nothing else. When the estimate finds no plausible start, one line says so and the pose starts
/// from the initial eye (zero translation and rotation). Then prints the "RANSAC:" block of the pose
/// used (unless genericFolderName) and appends its result line with score 0 to "RANSAC_results.txt".
/// `seed` sets the random generator of the solver (empty: the clock's milliseconds). Returns false only
/// when the result line could not be written (the message is printed). `testCamera` is not used.
bool ransacInitialisation(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                          const CameraModel& testCamera, const RunConfig& config, EyePose& pose,
                          std::optional<std::uint64_t> seed = std::nullopt);

/// How a start estimate ended.
enum class StartOutcome {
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

/// Returns the start pose from the case's reference sensor points cast onto the case pose's ellipsoid
/// (object points) and the first two columns of `testPixelPoints` (pixels of case.camera).
/// Correspondences with a NaN object or image point are left out. The candidates are the RANSAC
/// consensus (iterative PnP, 100 iterations, 8 px, the generator seeded with `seed`) and the SQPnP,
/// EPnP and iterative solutions on its inliers; of those that are plausible starts (isPlausibleStart
/// over the points used) the one with the lowest mean kept correspondence distance is returned.
StartEstimate estimatePoseFromMatches(const RegistrationCase& registrationCase, const cv::Mat& testPixelPoints,
                                      std::uint64_t seed);

/// Returns the angles (a, b, g) in degrees, 1x3 CV_32F, with eulerToRotation(a, b, g) = `rotation`
/// (3x3, any depth): a = atan2(-M12, M22), b = asin(M02), g = atan2(-M01, M00); b in [-90, 90].
cv::Mat matrixToAngles(const cv::Mat& rotation);

}  // namespace veldor
