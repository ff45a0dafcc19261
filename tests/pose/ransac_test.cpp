#include "pose/ransac_initialisation.h"

#include "geometry/matrix_text.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "geometry/result_line.h"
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

cv::Mat vec(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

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

// A 256x256 reference camera with a centred circular field of view, and correspondences seen by a
// test camera at a known pose on an eye of radius 12.
class PoseFromMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    const cv::Mat image(256, 256, CV_8UC3, cv::Scalar(40, 80, 160));
    cv::Mat mask = cv::Mat::zeros(256, 256, CV_8U);
    cv::circle(mask, {128, 128}, 110, cv::Scalar(255), cv::FILLED);
    camera_ = buildCameraModel(45.0f, 10.0f, 0.001f, image, mask);
    config_.initialEyeRadii = vec(12, 12, 12);
    config_.imageBodyName = "img";
    registrationCase_.camera = camera_;
    registrationCase_.image = image;
    registrationCase_.pose = makeEyePose(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 0, 0);
    registrationCase_.config = config_;
  }

  // Reference pixels on a grid inside the field of view, their sensor points, and the pixels of the
  // same eye points in the test camera at (translation, rotation).
  void makeCorrespondences(const cv::Mat& translation, const cv::Mat& rotation) {
    cv::Mat pixels(0, 2, CV_32F);
    for (int y = 40; y <= 216; y += 22)
      for (int x = 40; x <= 216; x += 22) pixels.push_back(cv::Mat(vec(float(x), float(y), 0).colRange(0, 2)));
    const cv::Mat sensor = liftToImagePlane(pixelsToSensor(pixels, camera_.rows, camera_.cols, camera_.pixelSize),
                                            camera_.centre.at<float>(0, 2) + camera_.focalLength);
    const cv::Mat eye = intersectRaysWithEllipsoid(sensor, camera_.centre, vec(12, 12, 12), vec(0, 0, 0));
    cv::Mat position = translation + camera_.centre.reshape(1, 1);
    cv::Mat angles = rotation + camera_.rotation.reshape(1, 1);
    testPixels_ = projectToImage(eye, angles, position, camera_, camera_.rows, camera_.cols);
    registrationCase_.referenceSensorPoints = sensor;
    registrationCase_.testSensorPoints = sensor;
  }

  CameraModel camera_;
  RunConfig config_;
  RegistrationCase registrationCase_;
  cv::Mat testPixels_;
};

TEST_F(PoseFromMatches, LandsNearTheTruePose) {
  const struct {
    float t[3];
    float r[3];
  } poses[] = {{{0, 0, 0}, {0, 0, 0}}, {{0.5f, -0.3f, 0.4f}, {2, -3, 1}}, {{-1.0f, 0.8f, -0.5f}, {-4, 5, 10}}};
  for (const auto& p : poses) {
    makeCorrespondences(vec(p.t[0], p.t[1], p.t[2]), vec(p.r[0], p.r[1], p.r[2]));
    const StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, 5);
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
  StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, 5);
  ASSERT_EQ(estimate.outcome, StartOutcome::Found);
  EXPECT_NEAR(estimate.translation.at<float>(0, 0), 0.2f, 0.02);
  EXPECT_NEAR(estimate.rotation.at<float>(0, 0), 1.0f, 0.05);

  // Five rows of which two are unusable leave three: no estimate.
  cv::Mat fewSensor = registrationCase_.referenceSensorPoints.rowRange(0, 5).clone();
  fewSensor.at<float>(2, 0) = 50.0f;
  registrationCase_.referenceSensorPoints = fewSensor;
  estimate = estimatePoseFromMatches(registrationCase_, testPixels_.rowRange(0, 5), 5);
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
  const StartEstimate estimate = estimatePoseFromMatches(registrationCase_, testPixels_, 5);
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
  const StartEstimate first = estimatePoseFromMatches(registrationCase_, testPixels_, 42);
  const StartEstimate second = estimatePoseFromMatches(registrationCase_, testPixels_, 42);
  ASSERT_EQ(first.outcome, StartOutcome::Found);
  EXPECT_EQ(cv::norm(first.translation, second.translation, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(first.rotation, second.rotation, cv::NORM_INF), 0.0);
}

class RansacInitialisation : public PoseFromMatches {
 protected:
  void SetUp() override {
    PoseFromMatches::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("veldor_ransac_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    config_.outputFolder = folder_.string();
    config_.ransacInitialization = true;
    makeCorrespondences(vec(0.3f, -0.2f, 0.1f), vec(1, 2, -1));
    reference_.pixelPoints = cv::Mat::zeros(registrationCase_.referenceSensorPoints.rows, 2, CV_32F);
    reference_.sensorPoints = registrationCase_.referenceSensorPoints;
    reference_.image = registrationCase_.image;
    reference_.imageNumber = 0;
    test_.pixelPoints = testPixels_;
    test_.sensorPoints = reference_.sensorPoints;
    test_.imageNumber = 4;
    pose_ = makeEyePose(vec(7, 7, 7), vec(7, 7, 7), vec(12, 11, 10), vec(1, 2, 3), 50000, 50000);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string resultFile() const {
    std::ifstream in(folder_ / "img0_RANSAC_results.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path folder_;
  ImageSet reference_, test_;
  EyePose pose_;
};

TEST_F(RansacInitialisation, FillsThePosePrintsAndWritesTheResultLine) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NEAR(pose_.translation.at<float>(0, 0), 0.3f, 0.02);
  EXPECT_NEAR(pose_.rotation.at<float>(0, 1), 2.0f, 0.05);
  EXPECT_EQ(pose_.score, 50000);  // the start pose stays unevaluated
  EXPECT_EQ(pose_.radii.at<float>(0, 1), 11.0f);  // shape is not estimated here

  EyePose written = pose_;
  written.score = 0;
  EXPECT_EQ(resultFile(), resultLine(written, 4));
  EXPECT_EQ(out, "RANSAC:\n\tTranslation: " + matrixText(pose_.translation) + "\n\tRotation: " +
                     matrixText(pose_.rotation) + "\n\tRadius: [12, 11, 10]\n\tEllipsoid Rotation: [1, 2, 3]\n\n");
}

TEST_F(RansacInitialisation, GenericFolderNameKeepsTheLineButNotTheBlock) {
  config_.genericFolderName = true;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string lines = resultFile();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

TEST_F(RansacInitialisation, FallsBackToTheInitialEyeSilently) {
  struct Case {
    bool on;
    int rows;
  };
  for (const Case c : {Case{false, 81}, Case{true, 3}}) {
    config_.ransacInitialization = c.on;
    reference_.pixelPoints = cv::Mat::zeros(c.rows, 2, CV_32F);
    EyePose pose = pose_;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(matrixText(pose.translation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.rotation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.radii), "[12, 12, 12]");
    EXPECT_EQ(matrixText(pose.ellipsoidRotation), "[0, 0, 0]");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "img0_RANSAC_results.txt"));
  }
}

TEST_F(RansacInitialisation, WithoutAPlausibleStartSaysSoAndUsesTheInitialEye) {
  makeCorrespondences(vec(0, 0, 0), vec(0, 0, 180));
  test_.pixelPoints = testPixels_;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_, 9));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " --(!) RANSAC found no plausible start pose for test image 4; the search starts from the "
                 "initial eye\nRANSAC:\n\tTranslation: [0, 0, 0]\n\tRotation: [0, 0, 0]\n\tRadius: [12, 11, 10]\n"
                 "\tEllipsoid Rotation: [1, 2, 3]\n\n");
  EyePose written = pose_;
  written.score = 0;
  EXPECT_EQ(resultFile(), resultLine(written, 4));
  EXPECT_EQ(matrixText(pose_.translation), "[0, 0, 0]");
}

TEST_F(RansacInitialisation, ReportsAResultFileThatCannotBeWritten) {
  config_.outputFolder = (folder_ / "missing").string();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" --(!) Error writing " + (folder_ / "missing" / "img0_RANSAC_results.txt").string()),
            std::string::npos);
}

}  // namespace
}  // namespace veldor
