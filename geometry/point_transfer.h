#pragma once
// Carrying individual image points through the eye model: from a registered image onto the eye and
// into the reference placement, and from one camera into another through the initial eye.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// Returns N x 3 pixel coordinates (u, v, 1) in the reference placement of case.camera for N x 2
/// pixels of case.image, cast from the posed test camera when `isTest` (else from the reference
/// placement) onto the pose's ellipsoid. `eyePoints` receives the N x 4 eye points (NaN for a miss).
/// The pixels must be pinhole (undistorted) pixels; the result is distorted with case.lensDistortion.
cv::Mat mapPointsThroughEye(const RegistrationCase& registrationCase, const cv::Mat& pixels, bool isTest,
                            cv::Mat& eyePoints);

/// Returns N x 3 pixel coordinates (u, v, 1) in `camera` of N x 2 pixels taken by `sourceCamera`
/// (of its image size), carried through the unrotated eye of radii `eyeRadii` (1x3; NaN for a miss).
cv::Mat transferPointsBetweenCameras(const CameraModel& camera, const cv::Mat& pixels, const CameraModel& sourceCamera,
                                     const cv::Mat& eyeRadii);

}  // namespace veldor
