#pragma once
// The pose record: where the test camera stands relative to the reference camera, and the eye's shape.

#include <opencv2/core.hpp>

namespace veldor {

/// One registration result. The four vectors are 1x3 CV_32F matrices in this order of the twelve
/// search parameters: translation X Y Z (eye length units), rotation X Y Z (degrees), radii A B C,
/// ellipsoid rotation X Y Z (degrees). Copies share the vectors' storage (cv::Mat semantics); change a
/// pose by assigning whole vectors.
struct EyePose {
  cv::Mat translation;
  cv::Mat rotation;
  cv::Mat radii;
  cv::Mat ellipsoidRotation;
  float error = 0.0f;
  double score = 0.0;
};

/// Returns a pose holding deep copies of the four vectors (never shares their storage).
EyePose makeEyePose(const cv::Mat& translation, const cv::Mat& rotation, const cv::Mat& radii,
                    const cv::Mat& ellipsoidRotation, double score, float error);

/// Returns the initial eye: zero translation, rotation and ellipsoid rotation, a copy of `radii`
/// (1x3 CV_32F), score and error 0.
EyePose initialEyePose(const cv::Mat& radii);

/// Returns the float nearest (double)degrees·π/180: the angle conversion of every rotation and sample.
float degreesToRadians(float degrees);

/// Returns the 3x3 CV_32F rotation Rx(a)·Ry(b)·Rz(g) for angles (a, b, g) in degrees; each angle is
/// converted to the float nearest (double)a·π/180 and its sine and cosine are taken in float.
cv::Mat eulerToRotation(const cv::Mat& anglesDegrees);

/// Returns (-x, -y, -z) as a 3x1 CV_32F matrix (the sign bit of each element flipped).
cv::Mat negateVector(const cv::Mat& vector3);

/// Returns the 4x4 CV_32F matrix [R | t; 0 0 0 1].
cv::Mat rigidTransform(const cv::Mat& rotation3x3, const cv::Mat& translation3);

/// Returns rigidTransform(Rᵀ, -(Rᵀ·t)), the inverse of rigidTransform(R, t).
cv::Mat invertRigidTransform(const cv::Mat& rotation3x3, const cv::Mat& translation3);

}  // namespace veldor
