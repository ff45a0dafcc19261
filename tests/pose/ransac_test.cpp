#include "pose/ransac_initialisation.h"

#include "tests/pose/ransac_fixture.h"

#include "geometry/matrix_text.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "pose/start_plausibility.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace veldor {
namespace {

using test::PoseFromMatches;
using test::vec;

// The objective's kept fraction that ranks the candidate starts.
constexpr float kKeptFraction = 0.9f;

TEST(MatrixToAngles, IdentityGivesZeroAngles) {
  const cv::Mat angles = matrixToAngles(cv::Mat::eye(3, 3, CV_64F));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::abs(angles.at<float>(0, i)), 0.0f);
}

TEST(MatrixToAngles, InvertsEulerToRotationAwayFromGimbalLock) {
  const float cases[][3] = {{10, -20, 30}, {-45, 60, -120}, {170, -80, 5}, {0.5f, 0.25f, -0.75f}, {-179, 1, 179}};
  for (const auto& c : cases) {
    const cv::Mat angles = matrixToAngles(eulerToRotation(vec(c[0], c[1], c[2])));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles.at<float>(0, i), c[i], 2e-3) << c[0] << " " << c[1] << " " << c[2];
  }
}

TEST_F(PoseFromMatches, LandsNearTheTruePose) {
  const struct {
    float t[3];
    float r[3];
  } poses[] = {{{0, 0, 0}, {0, 0, 0}}, {{0.5f, -0.3f, 0.4f}, {2, -3, 1}}, {{-1.0f, 0.8f, -0.5f}, {-4, 5, 10}}};
  for (const auto& p : poses) {
    makeCorrespondences(vec(p.t[0], p.t[1], p.t[2]), vec(p.r[0], p.r[1], p.r[2]));
    const StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, kKeptFraction, 5);
    ASSERT_EQ(estimate.outcome, StartOutcome::Found);
    const cv::Mat& translation = estimate.translation;
    const cv::Mat& rotation = estimate.rotation;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(translation.at<float>(0, i), p.t[i], 0.02) << "translation " << i;
      EXPECT_NEAR(rotation.at<float>(0, i), p.r[i], 0.05) << "rotation " << i;
    }
  }
}

TEST_F(PoseFromMatches, LeavesOutPointsOffTheEyeAndGivesUpWithThreeOrFewer) {
  makeCorrespondences(vec(0.2f, 0.1f, 0), vec(1, 0, 0));
  // A ray far off the eye and a NaN test point are left out; the rest still gives the pose.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  registrationCase_.referenceSensorPoints.at<float>(0, 0) = 50.0f;
  testPixels_.at<float>(1, 1) = nan;
  StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, kKeptFraction, 5);
  ASSERT_EQ(estimate.outcome, StartOutcome::Found);
  EXPECT_NEAR(estimate.translation.at<float>(0, 0), 0.2f, 0.02);
  EXPECT_NEAR(estimate.rotation.at<float>(0, 0), 1.0f, 0.05);

  // Five rows of which two are unusable leave three: no estimate.
  cv::Mat fewSensor = registrationCase_.referenceSensorPoints.rowRange(0, 5).clone();
  fewSensor.at<float>(2, 0) = 50.0f;
  registrationCase_.referenceSensorPoints = fewSensor;
  estimate = estimatePoseFromMatches(registrationCase_, testPixels_.rowRange(0, 5), kKeptFraction, 5);
  EXPECT_EQ(estimate.outcome, StartOutcome::TooFewPoints);
  EXPECT_TRUE(estimate.translation.empty());
  EXPECT_TRUE(estimate.rotation.empty());
}

// A solver's answer is a start only where a camera can stand: near the eye, facing it, with the
// correspondences in front of it. The mirrored pose PnP returned on a real small-overlap pair
// (far behind the eye, turned half around) is refused; the true pose of the same views is kept.
TEST_F(PoseFromMatches, PlausibilityRefusesMirroredAndDistantCameras) {
  makeCorrespondences(vec(0.3f, -0.2f, 0.1f), vec(2, -3, 1));
  const cv::Mat eye =
      intersectRaysWithEllipsoid(registrationCase_.referenceSensorPoints, camera_.centre, vec(12, 12, 12), vec(0, 0, 0));
  const struct {
    float t[3];
    float r[3];
    bool plausible;
  } cases[] = {
      {{0.3f, -0.2f, 0.1f}, {2, -3, 1}, true},
      {{-1.4f, 0.1f, 67.4f}, {-0.6f, -15.8f, -178.3f}, false},  // mirrored: far behind, turned around
      {{0, 0, 0}, {0, 0, 120}, false},                            // turned by more than 90 degrees
      {{0, 0, 50}, {0, 0, 0}, false},                             // centre beyond twice the eye distance
      {{0, 0, 40}, {0, 0, 0}, false},                             // within reach, but past the retina
      {{3, -2, 1}, {10, 15, -5}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPlausibleStart(vec(c.t[0], c.t[1], c.t[2]), vec(c.r[0], c.r[1], c.r[2]), camera_, eye), c.plausible)
        << c.t[0] << " " << c.t[1] << " " << c.t[2] << " / " << c.r[0] << " " << c.r[1] << " " << c.r[2];
  }
}

// Views whose true relation is a half turn about the optical axis: every solver finds that turn, none
// may start the search.
TEST_F(PoseFromMatches, OnlyImplausibleSolutionsGiveNoStart) {
  makeCorrespondences(vec(0, 0, 0), vec(0, 0, 180));
  const StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, kKeptFraction, 5);
  EXPECT_EQ(estimate.outcome, StartOutcome::NoPlausibleStart);
  EXPECT_TRUE(estimate.translation.empty());
}

// The same seed gives the same estimate, also from a noisy, outlier-laden point set.
TEST_F(PoseFromMatches, SeededEstimatesRepeat) {
  makeCorrespondences(vec(0.5f, -0.3f, 0.4f), vec(2, -3, 1));
  cv::RNG rng(11);
  for (int i = 0; i < testPixels_.rows; i += 3) {
    testPixels_.at<float>(i, 0) += rng.uniform(-40.0f, 40.0f);
    testPixels_.at<float>(i, 1) += rng.uniform(-40.0f, 40.0f);
  }
  const StartEstimate first = estimatePoseFromMatches(registrationCase_, testPixels_, kKeptFraction, 42);
  const StartEstimate second = estimatePoseFromMatches(registrationCase_, testPixels_, kKeptFraction, 42);
  ASSERT_EQ(first.outcome, StartOutcome::Found);
  EXPECT_EQ(cv::norm(first.translation, second.translation, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(first.rotation, second.rotation, cv::NORM_INF), 0.0);
}

// The estimate of a start pose prints nothing and writes nothing; the caller reports it.
TEST_F(PoseFromMatches, StartPoseIsReturnedNotReported) {
  makeCorrespondences(vec(0.3f, -0.2f, 0.1f), vec(1, 2, -1));
  ImageSet reference, test;
  reference.pixelPoints = cv::Mat::zeros(registrationCase_.referenceSensorPoints.rows, 2, CV_32F);
  reference.sensorPoints = registrationCase_.referenceSensorPoints;
  reference.image = registrationCase_.image;
  test.pixelPoints = testPixels_;
  test.sensorPoints = reference.sensorPoints;
  RansacOptions options;
  options.initialEyeRadii = vec(12, 12, 12);
  options.keptFraction = kKeptFraction;
  struct Case {
    bool enabled;
    int referenceRows;
    StartOutcome outcome;
  };
  for (const Case c : {Case{true, reference.pixelPoints.rows, StartOutcome::Found}, Case{false, 81, StartOutcome::Off},
                       Case{true, 3, StartOutcome::TooFewPoints}}) {
    options.enabled = c.enabled;
    reference.pixelPoints = cv::Mat::zeros(c.referenceRows, 2, CV_32F);
    EyePose pose = makeEyePose(vec(7, 7, 7), vec(7, 7, 7), vec(12, 11, 10), vec(1, 2, 3), 50000, 50000);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(estimateStartPose(reference, test, camera_, options, pose, 5), c.outcome);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pose.score, 50000);
    if (c.outcome == StartOutcome::Found) {
      EXPECT_NEAR(pose.translation.at<float>(0, 0), 0.3f, 0.02);
      EXPECT_EQ(pose.radii.at<float>(0, 1), 11.0f);  // shape is not estimated here
    } else {
      EXPECT_EQ(matrixText(pose.translation), "[0, 0, 0]");
      EXPECT_EQ(matrixText(pose.radii), "[12, 12, 12]");
    }
  }
}

}  // namespace
}  // namespace veldor
