/*
 * Converts between an EyePose's four three-element vectors and one flat array of twelve floats. It
 * also maps single values into and out of a box's bounds. Slots 0–2, 3–5, 6–8 and 9–11 hold
 * translation, rotation, radii and ellipsoid rotation. Going back, each group becomes a new 1x3
 * float matrix.
 */
#include "pose/pose_parameters.h"

#include "kernel/correspondence_kernel.h"

namespace veldor {

namespace {

// Element i of a vector of three floats stored as 1x3 or 3x1 (any depth).
float element(const cv::Mat& vector3, int i) {
  cv::Mat values;
  // Converting to float first accepts vectors of any depth. Reshaping to one row lets 1x3 and 3x1
  // vectors be read by the same index.
  vector3.convertTo(values, CV_32F);
  return values.reshape(1, 1).at<float>(0, i);
}

cv::Mat vector3(const PoseParameters& values, int first) {
  // Builds a new matrix on each call.
  return (cv::Mat_<float>(1, 3) << values[first], values[first + 1], values[first + 2]);
}

}  // namespace

PoseParameters poseParameters(const EyePose& pose) {
  PoseParameters values{};
  const cv::Mat* vectors[4] = {&pose.translation, &pose.rotation, &pose.radii, &pose.ellipsoidRotation};
  for (int v = 0; v < 4; ++v) {
    for (int i = 0; i < 3; ++i) values[v * 3 + i] = element(*vectors[v], i);
  }
  return values;
}

EyePose poseFromParameters(const PoseParameters& values, double score, float error) {
  EyePose pose;
  pose.translation = vector3(values, 0);
  pose.rotation = vector3(values, 3);
  pose.radii = vector3(values, 6);
  pose.ellipsoidRotation = vector3(values, 9);
  pose.score = score;
  pose.error = error;
  return pose;
}

float denormaliseParameter(const PoseBox& box, int d, float x) {
  return kernel::denormalise(x, box[d].lowerBound, box[d].upperBound);
}

float normaliseParameter(const PoseBox& box, int d, float p) {
  const float lower = box[d].lowerBound;
  const float upper = box[d].upperBound;
  // A zero-width box would divide by zero, so 0.5 is returned. Otherwise, bounds 0 and 10 with p =
  // 15 give 1.5, unclamped.
  if (lower == upper) return 0.5f;
  return (p - lower) / (upper - lower);
}

}  // namespace veldor
