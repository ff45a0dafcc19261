#pragma once
// The evidence behind one test image's kept result, measured on its own correspondences at that result.

#include "geometry/correspondences.h"
#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "pose/registration_verdict.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns the evidence of `pose` (seen through the cameras' `lens`) for one test image: the distinct
/// correspondences whose test point reaches the eye (row i of `testSensorPoints` not NaN; a pair given
/// more than once counts once), how many of them lie within inlierThresholdPx(imageSidePx) of the pose
/// and their median symmetric reprojection error (pixels; NaN when none maps). `observed` holds the
/// pixels as the cameras saw them. The flags refined, scored and plausibleStart are left to the caller.
RegistrationEvidence measureEvidence(const Correspondences& observed, const cv::Mat& testSensorPoints,
                                     const CameraModel& referenceCamera, const CameraModel& testCamera,
                                     const EyePose& pose, const PairLenses& lens, int imageSidePx);

}  // namespace veldor
