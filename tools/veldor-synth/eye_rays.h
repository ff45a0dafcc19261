#pragma once
// The synthetic cameras and eye of a data set, built exactly as veldor models them; the rays between
// pixels and the eye come from the shared synthetic-problem library.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "testing/eye_rays.h"
#include "tools/veldor-synth/synth_options.h"

#include <opencv2/core.hpp>

namespace veldor::tools {

using testing::castPixelsToEye;
using testing::circularFieldOfViewMask;
using testing::fieldOfViewRadius;
using testing::maskPixels;
using testing::projectEyePoints;

/// Returns the camera veldor builds for an image of the data set (both cameras are alike).
inline CameraModel synthCamera(const SynthOptions& options, const cv::Mat& mask) {
  return buildCameraModel(static_cast<float>(options.fovDegrees), static_cast<float>(options.lensToCorneaDistance),
                          kPixelSize, mask, mask, "synthetic");
}

/// Returns the EyePose of a test camera pose on the data set's eye; the reference camera is the zero pose.
inline EyePose synthPose(const CameraPose& camera, const EyeShape& eye) {
  const cv::Mat translation = (cv::Mat_<float>(1, 3) << float(camera[0]), float(camera[1]), float(camera[2]));
  const cv::Mat rotation = (cv::Mat_<float>(1, 3) << float(camera[3]), float(camera[4]), float(camera[5]));
  const cv::Mat radii = (cv::Mat_<float>(1, 3) << float(eye[0]), float(eye[1]), float(eye[2]));
  const cv::Mat eyeRotation = (cv::Mat_<float>(1, 3) << float(eye[3]), float(eye[4]), float(eye[5]));
  return makeEyePose(translation, rotation, radii, eyeRotation, 0.0, 0.0f);
}

}  // namespace veldor::tools
