// The RANSAC start as a registration takes it: the pose set from the options, the "RANSAC:" block
// shown on the progress stream.
#include "registration/ransac_start.h"

#include "geometry/matrix_text.h"
#include "tests/pose/ransac_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veldor {
namespace {

using test::vec;

// Correspondences come from translation (0.3, -0.2, 0.1) and rotation (1, 2, -1). Test image
// number 4 appears in the warning text.
class RansacStart : public test::PoseFromMatches {
 protected:
  void SetUp() override {
    PoseFromMatches::SetUp();
    options_.ransac.enabled = true;
    options_.ransac.initialEyeRadii = vec(12, 12, 12);
    options_.ransac.keptFraction = 0.9f;
    options_.progress = &progress_;
    makeCorrespondences(vec(0.3f, -0.2f, 0.1f), vec(1, 2, -1));
    // Only the row count of these zero pixels is exercised: a count of three gives TooFewPoints
    // below.
    reference_.pixelPoints = cv::Mat::zeros(registrationCase_.referenceSensorPoints.rows, 2, CV_32F);
    reference_.sensorPoints = registrationCase_.referenceSensorPoints;
    reference_.imageNumber = 0;
    test_.pixelPoints = testPixels_;
    test_.sensorPoints = reference_.sensorPoints;
    test_.imageNumber = 4;
    pose_ = unevaluated();
  }

  // The 7s must be overwritten by a start. Radii 12, 11, 10, ellipsoid rotation 1, 2, 3 and score
  // 50000 show what the start leaves alone.
  static EyePose unevaluated() { return makeEyePose(vec(7, 7, 7), vec(7, 7, 7), vec(12, 11, 10), vec(1, 2, 3), 50000, 50000); }

  StartOutcome start(EyePose& pose, std::uint64_t seed = 1) {
    return ransacStart(reference_, test_, camera_, options_, pose, seed);
  }

  RegistrationOptions options_;
  std::ostringstream progress_;
  ImageSet reference_, test_;
  EyePose pose_;
};

TEST_F(RansacStart, FillsThePoseAndShowsIt) {
  EXPECT_EQ(start(pose_), StartOutcome::Found);
  EXPECT_NEAR(pose_.translation.at<float>(0, 0), 0.3f, 0.02);
  EXPECT_NEAR(pose_.rotation.at<float>(0, 1), 2.0f, 0.05);
  EXPECT_EQ(pose_.score, 50000);                  // the start pose stays unevaluated
  EXPECT_EQ(pose_.radii.at<float>(0, 1), 11.0f);  // shape is not estimated here
  // The block prints the found translation and rotation with the pose's own, untouched shape.
  EXPECT_EQ(progress_.str(), "RANSAC:\n\tTranslation: " + matrixText(pose_.translation) + "\n\tRotation: " +
                                 matrixText(pose_.rotation) +
                                 "\n\tRadius: [12, 11, 10]\n\tEllipsoid Rotation: [1, 2, 3]\n\n");
}

TEST_F(RansacStart, ShowsNothingWithoutProgressOrWithoutAStream) {
  // Either switch silences the output: printProgress set to false, or a null stream. With the same
  // default seed the pose comes out unchanged.
  options_.search.printProgress = false;
  EXPECT_EQ(start(pose_), StartOutcome::Found);
  EXPECT_EQ(progress_.str(), "");
  options_.search.printProgress = true;
  options_.progress = nullptr;
  EyePose again = unevaluated();
  EXPECT_EQ(start(again), StartOutcome::Found);
  EXPECT_EQ(matrixText(again.translation), matrixText(pose_.translation));
  EXPECT_EQ(progress_.str(), "");
}

TEST_F(RansacStart, FallsBackToTheInitialEyeSilently) {
  struct Case {
    bool on;
    int rows;
    StartOutcome outcome;
  };
  // Both Off and TooFewPoints reset the whole pose to the initial eye, with radii taken from
  // initialEyeRadii, and print nothing.
  for (const Case c : {Case{false, 81, StartOutcome::Off}, Case{true, 3, StartOutcome::TooFewPoints}}) {
    options_.ransac.enabled = c.on;
    reference_.pixelPoints = cv::Mat::zeros(c.rows, 2, CV_32F);
    EyePose pose = pose_;
    EXPECT_EQ(start(pose), c.outcome);
    EXPECT_EQ(progress_.str(), "");
    EXPECT_EQ(matrixText(pose.translation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.rotation), "[0, 0, 0]");
    EXPECT_EQ(matrixText(pose.radii), "[12, 12, 12]");
    EXPECT_EQ(matrixText(pose.ellipsoidRotation), "[0, 0, 0]");
  }
}

TEST_F(RansacStart, WithoutAPlausibleStartSaysSoAndUsesTheInitialEye) {
  // A half-turn about the third axis with zero translation, under seed 9, yields no plausible
  // start. The warning comes first, then a block with zeroed translation and rotation but the
  // pose's own shape.
  makeCorrespondences(vec(0, 0, 0), vec(0, 0, 180));
  test_.pixelPoints = testPixels_;
  EXPECT_EQ(start(pose_, 9), StartOutcome::NoPlausibleStart);
  EXPECT_EQ(progress_.str(), " --(!) RANSAC found no plausible start pose for test image 4; the search starts from "
                             "the initial eye\nRANSAC:\n\tTranslation: [0, 0, 0]\n\tRotation: [0, 0, 0]\n"
                             "\tRadius: [12, 11, 10]\n\tEllipsoid Rotation: [1, 2, 3]\n\n");
  EXPECT_EQ(matrixText(pose_.translation), "[0, 0, 0]");
}

}  // namespace
}  // namespace veldor
