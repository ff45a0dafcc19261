// The RANSAC start as a run takes it: the pose set from the run's settings, the "RANSAC:" block
// printed and the line recorded in the run's "RANSAC_results.txt".
#include "app/ransac_start.h"

#include "io/result_line.h"
#include "geometry/matrix_text.h"
#include "tests/pose/ransac_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {
namespace {

using test::vec;

// Builds correspondences from a known motion, the two images that carry them, and a start pose
// with distinctive values. Each test then checks what ransacInitialisation changes.
class RansacInitialisation : public test::PoseFromMatches {
 protected:
  void SetUp() override {
    PoseFromMatches::SetUp();
    // The folder is named after the current test, so tests never share a result file. Leftovers
    // from an earlier run are removed before it is created.
    folder_ = std::filesystem::temp_directory_path() /
              ("veldor_ransac_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    config_.initialEyeRadii = vec(12, 12, 12);
    config_.imageBodyName = "img";
    config_.objFuncPercentage = 0.9f;
    config_.outputFolder = folder_.string();
    config_.ransacInitialization = true;
    // The first test expects this translation and rotation to be recovered approximately.
    makeCorrespondences(vec(0.3f, -0.2f, 0.1f), vec(1, 2, -1));
    // The reference pixel rows must match the sensor points in number. A fallback case shrinks
    // them to 3.
    reference_.pixelPoints = cv::Mat::zeros(registrationCase_.referenceSensorPoints.rows, 2, CV_32F);
    reference_.sensorPoints = registrationCase_.referenceSensorPoints;
    reference_.image = registrationCase_.image;
    // The result file is named from imageBodyName and this number (img0_), while the result line
    // carries the test image number 4.
    reference_.imageNumber = 0;
    test_.pixelPoints = testPixels_;
    test_.sensorPoints = reference_.sensorPoints;
    test_.imageNumber = 4;
    // The sevens and the score of 50000 are easy to spot, so the tests can tell which parts of the
    // pose were replaced.
    pose_ = makeEyePose(vec(7, 7, 7), vec(7, 7, 7), vec(12, 11, 10), vec(1, 2, 3), 50000, 50000);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Returns the whole result file, or "" when it was never written.
  std::string resultFile() const {
    std::ifstream in(folder_ / "img0_RANSAC_results.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  RunConfig config_;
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
  // The radii keep the start pose's values rather than initialEyeRadii.
  EXPECT_EQ(pose_.radii.at<float>(0, 1), 11.0f);  // shape is not estimated here

  EyePose written = pose_;
  // The line on file records a score of 0, while the pose in memory keeps 50000.
  written.score = 0;
  EXPECT_EQ(resultFile(), resultLine(written, 4));
  // The printed radius and ellipsoid rotation come from the pose, not from the configuration.
  EXPECT_EQ(out, "RANSAC:\n\tTranslation: " + matrixText(pose_.translation) + "\n\tRotation: " +
                     matrixText(pose_.rotation) + "\n\tRadius: [12, 11, 10]\n\tEllipsoid Rotation: [1, 2, 3]\n\n");
}

TEST_F(RansacInitialisation, GenericFolderNameKeepsTheLineButNotTheBlock) {
  // A generic folder name silences the printed block, but exactly one result line is still
  // written.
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
  // Two paths reach the silent fallback: RANSAC switched off with ample points, or switched on
  // with only three reference points.
  for (const Case c : {Case{false, 81}, Case{true, 3}}) {
    config_.ransacInitialization = c.on;
    reference_.pixelPoints = cv::Mat::zeros(c.rows, 2, CV_32F);
    // A copy keeps pose_ untouched for the next case.
    EyePose pose = pose_;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The fallback resets the pose to the initial eye: zero motion, initialEyeRadii and no
    // ellipsoid rotation, with no result file written.
    EXPECT_EQ(matrixText(pose.translation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.rotation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.radii), "[12, 12, 12]");
    EXPECT_EQ(matrixText(pose.ellipsoidRotation), "[0, 0, 0]");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "img0_RANSAC_results.txt"));
  }
}

TEST_F(RansacInitialisation, WithoutAPlausibleStartSaysSoAndUsesTheInitialEye) {
  // These correspondences give a motion that RANSAC must not accept as a start.
  makeCorrespondences(vec(0, 0, 0), vec(0, 0, 180));
  test_.pixelPoints = testPixels_;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_, 9));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Unlike the silent fallback, this one zeroes only the motion: the printed radius and ellipsoid
  // rotation are still the start pose's.
  EXPECT_EQ(out, " --(!) RANSAC found no plausible start pose for test image 4; the search starts from the "
                 "initial eye\nRANSAC:\n\tTranslation: [0, 0, 0]\n\tRotation: [0, 0, 0]\n\tRadius: [12, 11, 10]\n"
                 "\tEllipsoid Rotation: [1, 2, 3]\n\n");
  EyePose written = pose_;
  written.score = 0;
  // The fallback pose is still recorded with a score of 0.
  EXPECT_EQ(resultFile(), resultLine(written, 4));
  EXPECT_EQ(matrixText(pose_.translation), "[0, 0, 0]");
}

TEST_F(RansacInitialisation, ReportsAResultFileThatCannotBeWritten) {
  config_.outputFolder = (folder_ / "missing").string();
  ::testing::internal::CaptureStdout();
  // A failed write of the result file is reported and returns false.
  EXPECT_FALSE(ransacInitialisation(reference_, test_, camera_, camera_, config_, pose_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" --(!) Error writing " + (folder_ / "missing" / "img0_RANSAC_results.txt").string()),
            std::string::npos);
}

}  // namespace
}  // namespace veldor
