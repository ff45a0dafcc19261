#pragma once
// Rays of a camera's pixels onto the eye and eye points back into a camera, as the registration models
// them: what maps a pixel of one image through a solved eye into another.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns N x 4 world points where the rays of the N x 2 `pixels` of `camera`, standing at `pose`,
/// meet the far wall of the pose's eye (NaN for a miss). The zero pose is the reference camera.
cv::Mat castPixelsToEye(const cv::Mat& pixels, const CameraModel& camera, const EyePose& pose);

/// Returns N x 2 pixels of N x 4 world points seen by `camera` standing at `pose`
/// (r = pose.rotation + camera.rotation, T = pose.translation + camera.centre).
cv::Mat projectEyePoints(const cv::Mat& eyePoints, const CameraModel& camera, const EyePose& pose);

}  // namespace veldor
