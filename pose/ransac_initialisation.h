#pragma once
// A start pose from the correspondences alone: the reference points are placed on the initial eye and
// a perspective-n-point estimate says where the test camera stands.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/run_config.h"
#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <utility>

namespace veldor {

/// Fills pose.translation and pose.rotation from a RANSAC PnP estimate when config.ransacInitialization
/// is on and both the reference points and the usable (non-NaN) correspondences number more than three;
/// otherwise sets translation, rotation and ellipsoid rotation to zero and radii to initialEyeRadii and
/// does nothing else. After an estimate, prints the "RANSAC:" block (unless genericFolderName) and
/// appends a result line with score 0 to "RANSAC_results.txt". Returns false only when that line could
/// not be written (the message is printed). `testCamera` is not used.
bool ransacInitialisation(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                          const CameraModel& testCamera, const RunConfig& config, EyePose& pose);

/// Returns (translation, rotation) — two 1x3 CV_32F vectors, eye units and degrees — of the test camera
/// in the pose convention, estimated from the case's reference sensor points cast onto the case pose's
/// ellipsoid (object points) and the first two columns of `testPixelPoints` (pixels of case.camera).
/// Correspondences with a NaN object or image point are left out; with 3 or fewer left both returned
/// matrices are empty.
std::pair<cv::Mat, cv::Mat> estimatePoseFromMatches(const RegistrationCase& registrationCase,
                                                    const cv::Mat& testPixelPoints);

/// Returns the angles (a, b, g) in degrees, 1x3 CV_32F, with eulerToRotation(a, b, g) = `rotation`
/// (3x3, any depth): a = atan2(-M12, M22), b = asin(M02), g = atan2(-M01, M00); b in [-90, 90].
cv::Mat matrixToAngles(const cv::Mat& rotation);

}  // namespace veldor
