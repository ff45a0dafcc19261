/*
 * Builds pose records and the rotation and rigid-transform matrices the geometry works with, all
 * CV_32F. Poses take deep copies of their vectors. eulerToRotation turns degree angles into
 * Rx·Ry·Rz. rigidTransform packs a rotation and a translation into a 4x4 matrix, and
 * invertRigidTransform builds its inverse from the transposed rotation.
 */
#include "geometry/eye_pose.h"

#include <cmath>

namespace veldor {

EyePose initialEyePose(const cv::Mat& radii) {
  const cv::Mat zero = cv::Mat::zeros(1, 3, CV_32F);
  // The one zero matrix serves three vectors; makeEyePose clones each, so they never share
  // storage.
  return makeEyePose(zero, zero, radii, zero, 0.0, 0.0f);
}

float degreesToRadians(float degrees) {
  return static_cast<float>(static_cast<double>(degrees) * 3.141592653589793 / 180.0);
}

EyePose makeEyePose(const cv::Mat& translation, const cv::Mat& rotation, const cv::Mat& radii,
                    const cv::Mat& ellipsoidRotation, double score, float error) {
  EyePose pose;
  pose.translation = translation.clone();
  pose.rotation = rotation.clone();
  pose.radii = radii.clone();
  pose.ellipsoidRotation = ellipsoidRotation.clone();
  pose.score = score;
  pose.error = error;
  return pose;
}

namespace {


cv::Mat rotationX(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, c, -s, 0, s, c);
}

cv::Mat rotationY(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return (cv::Mat_<float>(3, 3) << c, 0, s, 0, 1, 0, -s, 0, c);
}

cv::Mat rotationZ(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return (cv::Mat_<float>(3, 3) << c, -s, 0, s, c, 0, 0, 0, 1);
}

// Element i of a vector of three floats stored as 1x3 or 3x1.
float element(const cv::Mat& vector3, int i) {
  return vector3.rows == 1 ? vector3.at<float>(0, i) : vector3.at<float>(i, 0);
}

}  // namespace

cv::Mat eulerToRotation(const cv::Mat& anglesDegrees) {
  cv::Mat angles;
  anglesDegrees.convertTo(angles, CV_32F);
  // Flattened to one row so that 1x3 and 3x1 input read alike through a; the input must hold at
  // least three elements.
  angles = angles.reshape(1, 1).clone();
  const float* a = angles.ptr<float>(0);
  cv::Mat rx = rotationX(degreesToRadians(a[0]));
  cv::Mat ry = rotationY(degreesToRadians(a[1]));
  cv::Mat rz = rotationZ(degreesToRadians(a[2]));
  // The order matters: on a column vector the Z rotation acts first, then Y, then X.
  cv::Mat rxy = rx * ry;
  return rxy * rz;
}

cv::Mat negateVector(const cv::Mat& vector3) {
  cv::Mat out(3, 1, CV_32F);
  for (int i = 0; i < 3; ++i) out.at<float>(i, 0) = -element(vector3, i);
  return out;
}

cv::Mat rigidTransform(const cv::Mat& rotation3x3, const cv::Mat& translation3) {
  cv::Mat out = cv::Mat::eye(4, 4, CV_32F);
  cv::Mat r;
  rotation3x3.convertTo(r, CV_32F);
  cv::Mat t;
  translation3.convertTo(t, CV_32F);
  // Flattened to one row, so t.at(0, i) reads 1x3 and 3x1 translations alike.
  t = t.reshape(1, 1).clone();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.at<float>(i, j) = r.at<float>(i, j);
    out.at<float>(i, 3) = t.at<float>(0, i);
  }
  return out;
}

cv::Mat invertRigidTransform(const cv::Mat& rotation3x3, const cv::Mat& translation3) {
  cv::Mat r;
  rotation3x3.convertTo(r, CV_32F);
  cv::Mat t;
  translation3.convertTo(t, CV_32F);
  t = t.reshape(1, 3).clone();
  cv::Mat rt = r.t();
  cv::Mat rtT = rt * t;
  return rigidTransform(rt, negateVector(rtT));
}

}  // namespace veldor
