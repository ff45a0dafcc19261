/*
 * Tests the pose arithmetic. eulerToRotation turns angles in degrees into a float rotation and
 * must match Rx·Ry exactly in order. negateVector has to flip the sign even of zero.
 * rigidTransform lays out a 4x4 matrix that invertRigidTransform undoes. makeEyePose stores
 * private copies of its vectors, while a plain EyePose copy shares them.
 */
#include "geometry/eye_pose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor {
namespace {

cv::Mat vec3(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

// The elementary rotations as written out, for angles in degrees.
cv::Mat rx(float degrees) {
  // The angle is narrowed to float before cos and sin, so the float overloads run.
  const float a = static_cast<float>(degrees * 3.141592653589793 / 180.0);
  return (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
}
cv::Mat ry(float degrees) {
  const float a = static_cast<float>(degrees * 3.141592653589793 / 180.0);
  return (cv::Mat_<float>(3, 3) << std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

TEST(EulerToRotation, ZeroAnglesGiveTheIdentity) {
  const cv::Mat r = eulerToRotation(vec3(0, 0, 0));
  ASSERT_EQ(r.type(), CV_32F);
  ASSERT_EQ(r.size(), cv::Size(3, 3));
  EXPECT_EQ(maxDifference(r, cv::Mat::eye(3, 3, CV_32F)), 0.0);
}

TEST(EulerToRotation, NinetyDegreesAboutXKeepsTheFloatCosine) {
  const cv::Mat r = eulerToRotation(vec3(90, 0, 0));
  // The cosine of the float nearest pi/2, taken in float: about -4.37e-8, not an exact zero.
  const float nearZero = std::cos(static_cast<float>(3.141592653589793 / 2.0));
  EXPECT_NE(nearZero, 0.0f);
  EXPECT_NEAR(nearZero, -4.37e-8f, 1e-9f);
  // The match must be exact. The double cosine of pi/2, about 6e-17, would round to a different
  // float, so eulerToRotation has to take the cosine in float as well.
  const cv::Mat expected = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, nearZero, -1, 0, 1, nearZero);
  EXPECT_EQ(maxDifference(r, expected), 0.0);
}

TEST(EulerToRotation, AppliesRxThenRyThenRz) {
  const cv::Mat r = eulerToRotation(vec3(30, 40, 0));
  // Order matters: Rx·Ry agrees to 1e-6, while Ry·Rx differs by more than 0.1, so swapping the
  // product fails here.
  EXPECT_LT(maxDifference(r, rx(30) * ry(40)), 1e-6);
  EXPECT_GT(maxDifference(r, ry(40) * rx(30)), 0.1);
  // A 3x1 angle vector is read the same way, and the result is a proper rotation.
  const cv::Mat column = eulerToRotation(vec3(-20, 15, 70).t());
  EXPECT_EQ(maxDifference(column, eulerToRotation(vec3(-20, 15, 70))), 0.0);
  EXPECT_LT(maxDifference(column * column.t(), cv::Mat::eye(3, 3, CV_32F)), 1e-6);
  EXPECT_NEAR(cv::determinant(column), 1.0, 1e-6);
}

TEST(NegateVector, FlipsEverySignBit) {
  const cv::Mat negated = negateVector(vec3(1.5f, 0.0f, -2.0f));
  // A 1x3 input comes back as a 3x1 column.
  ASSERT_EQ(negated.size(), cv::Size(1, 3));
  EXPECT_EQ(negated.at<float>(0), -1.5f);
  // -0.0f compares equal to 0.0f, so only signbit shows that the zero's sign was flipped.
  EXPECT_TRUE(std::signbit(negated.at<float>(1)));
  EXPECT_EQ(negated.at<float>(2), 2.0f);
}

TEST(RigidTransform, LaysOutRotationAndTranslation) {
  const cv::Mat r = eulerToRotation(vec3(10, 20, 30));
  const cv::Mat m = rigidTransform(r, vec3(4, 5, 6));
  ASSERT_EQ(m.size(), cv::Size(4, 4));
  EXPECT_EQ(maxDifference(m(cv::Rect(0, 0, 3, 3)), r), 0.0);
  EXPECT_EQ(m.at<float>(0, 3), 4.0f);
  EXPECT_EQ(m.at<float>(1, 3), 5.0f);
  EXPECT_EQ(m.at<float>(2, 3), 6.0f);
  EXPECT_EQ(maxDifference(m.row(3), (cv::Mat_<float>(1, 4) << 0, 0, 0, 1)), 0.0);
}

TEST(RigidTransform, InverseUndoesTheTransform) {
  const struct {
    cv::Mat angles, translation;
  } cases[] = {{vec3(0, 0, 0), vec3(0, 0, -22)}, {vec3(10, -25, 40), vec3(1.5f, -2, 0.25f)},
               {vec3(90, 90, 90), vec3(-3, 7, 11)}};
  for (const auto& c : cases) {
    const cv::Mat r = eulerToRotation(c.angles);
    const cv::Mat product = invertRigidTransform(r, c.translation) * rigidTransform(r, c.translation);
    EXPECT_LT(maxDifference(product, cv::Mat::eye(4, 4, CV_32F)), 1e-5);
  }
  // A point carried into a camera frame and back lands where it started.
  const cv::Mat r = eulerToRotation(vec3(5, -8, 12));
  const cv::Mat t = vec3(0.5f, 1, -22);
  const cv::Mat point = (cv::Mat_<float>(4, 1) << 3, -4, 9, 1);
  const cv::Mat back = invertRigidTransform(r, t) * (rigidTransform(r, t) * point);
  EXPECT_LT(maxDifference(back, point), 1e-5);
}

TEST(MakeEyePose, HoldsItsOwnCopies) {
  cv::Mat t = vec3(1, 2, 3), r = vec3(4, 5, 6), a = vec3(12, 12, 12), e = vec3(7, 8, 9);
  const EyePose pose = makeEyePose(t, r, a, e, 50000.0, 0.5f);
  // Changing the inputs after construction must not reach the pose, which shows that makeEyePose
  // copies the data rather than the handles.
  a.at<float>(0, 1) = 99.0f;
  t.at<float>(0, 0) = -1.0f;
  EXPECT_EQ(pose.radii.at<float>(0, 1), 12.0f);
  EXPECT_EQ(pose.translation.at<float>(0, 0), 1.0f);
  EXPECT_EQ(pose.rotation.at<float>(0, 2), 6.0f);
  EXPECT_EQ(pose.ellipsoidRotation.at<float>(0, 0), 7.0f);
  EXPECT_EQ(pose.score, 50000.0);
  EXPECT_EQ(pose.error, 0.5f);
  // A plain copy shares the vectors, as matrix handles do.
  const EyePose copy = pose;
  // The default copy shares the same data pointer, so an in-place change to the copy's matrices
  // would also change the original's.
  EXPECT_EQ(copy.radii.data, pose.radii.data);
}

}  // namespace
}  // namespace veldor
