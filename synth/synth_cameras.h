#pragma once
// The synthetic cameras and eye of a data set, built exactly as veldor models them; the rays between
// pixels and the eye come from eye_rays.h.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "synth/eye_rays.h"
#include "synth/synth_options.h"

#include <opencv2/core.hpp>

namespace veldor::tools {

using testing::castPixelsToEye;
using testing::circularFieldOfViewMask;
using testing::fieldOfViewRadius;
using testing::maskPixels;
using testing::projectEyePoints;

/// Returns the camera veldor builds for an image of the data set (both cameras are alike).
CameraModel synthCamera(const SynthOptions& options, const cv::Mat& mask);

/// Returns the EyePose of a test camera pose on the data set's eye; the reference camera is the zero pose.
EyePose synthPose(const CameraPose& camera, const EyeShape& eye);

}  // namespace veldor::tools
