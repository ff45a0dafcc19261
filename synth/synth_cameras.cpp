/*
 * Turns a data set's settings into veldor's camera model and eye pose. synthCamera builds the
 * camera from the field of view and lens distance, with the same mask given twice. synthPose packs
 * a camera pose and an eye shape into the 1×3 float rows makeEyePose takes.
 */
#include "synth/synth_cameras.h"

namespace veldor::tools {

CameraModel synthCamera(const SynthOptions& options, const cv::Mat& mask) {
  return buildCameraModel(static_cast<float>(options.fovDegrees), static_cast<float>(options.lensToCorneaDistance),
                          kPixelSize, mask, mask, "synthetic");
}

EyePose synthPose(const CameraPose& camera, const EyeShape& eye) {
  // The double pose values are narrowed to float here.
  const cv::Mat translation = (cv::Mat_<float>(1, 3) << float(camera[0]), float(camera[1]), float(camera[2]));
  const cv::Mat rotation = (cv::Mat_<float>(1, 3) << float(camera[3]), float(camera[4]), float(camera[5]));
  const cv::Mat radii = (cv::Mat_<float>(1, 3) << float(eye[0]), float(eye[1]), float(eye[2]));
  const cv::Mat eyeRotation = (cv::Mat_<float>(1, 3) << float(eye[3]), float(eye[4]), float(eye[5]));
  return makeEyePose(translation, rotation, radii, eyeRotation, 0.0, 0.0f);
}

}  // namespace veldor::tools
