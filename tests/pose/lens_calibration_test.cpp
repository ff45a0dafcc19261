// The lens of a camera fitted over a small data set of its pairs: the shared coefficients are recovered
// from pairs registered each with a lens of its own, and failed pairs or pairs of another device are left
// out and named.

#include "pose/lens_calibration.h"

#include "pose/eye_reprojection.h"
#include "pose/pose_refinement.h"
#include "testing/synthetic_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veldor {
namespace {

constexpr int kSize = 768;
const Lens kTruth{-0.08, 0.03};

CameraModel camera() {
  const cv::Mat image(kSize, kSize, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat mask(kSize, kSize, CV_8UC1, cv::Scalar(255));
  return buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, "calibration");
}

// A pair of the data set: 250 reference pixels seen in the test image at the true `pose` through `lens`
// (veldor's own model), with 0.3 px of noise on the test side; registered at a pose near the truth with
// a lens that is off by (dk1, dk2), as a registration of one pair leaves it.
CalibrationPair pairOf(const std::string& name, const PoseParameters& truth, const Lens& lens, unsigned seed,
                       double dk1, double dk2) {
  CalibrationPair pair;
  pair.name = name;
  pair.camera = "fundus";
  pair.referenceCamera = pair.testCamera = camera();
  const PinholeTerms terms = pinholeTerms(pair.referenceCamera);
  double pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) pose[d] = truth[d];
  const PoseTerms<double> posed(pose, terms);
  const cv::Mat candidates = testing::pixelsInDisc(400, kSize / 2.0f, 330.0f, seed);
  cv::RNG rng(seed);
  pair.referencePixels = cv::Mat(0, 2, CV_32F);
  pair.testPixels = cv::Mat(0, 2, CV_32F);
  for (int i = 0; i < candidates.rows && pair.referencePixels.rows < 250; ++i) {
    double pixel[2];
    const float x = candidates.at<float>(i, 0), y = candidates.at<float>(i, 1);
    if (!referencePixelInTest(terms, terms, posed, lens.k1, lens.k2, x, y, pixel)) continue;
    if (std::hypot(pixel[0] - kSize / 2.0, pixel[1] - kSize / 2.0) > 360.0) continue;
    pair.referencePixels.push_back(cv::Mat((cv::Mat_<float>(1, 2) << x, y)));
    pair.testPixels.push_back(cv::Mat((cv::Mat_<float>(1, 2) << static_cast<float>(pixel[0] + rng.gaussian(0.3)),
                                        static_cast<float>(pixel[1] + rng.gaussian(0.3)))));
  }
  // The pair's own registration: its lens off, its pose refitted to the pixels with that lens held.
  RefinementProblem problem;
  problem.referencePixels = pair.referencePixels;
  problem.testPixels = pair.testPixels;
  problem.referenceCamera = problem.testCamera = pair.referenceCamera;
  problem.start = poseFromParameters(truth, 0.0, 0.0f);
  const float half[4] = {1.0f, 8.0f, 1.0f, 10.0f};
  for (int d = 0; d < kPoseDimensions; ++d) problem.box[d] = makeSearchRangeBounds(truth[d] - half[d / 3], truth[d] + half[d / 3]);
  problem.lens = {lens.k1 + dk1, lens.k2 + dk2};
  problem.estimateDistortion = false;
  const RefinementResult registered = refinePose(problem);
  pair.pose = registered.pose;
  pair.lens = problem.lens;
  pair.box = problem.box;
  return pair;
}

PoseParameters truthOf(float tx, float ty, float rx, float ry, float radius) {
  return {tx, ty, 0.1f, rx, ry, 1.0f, radius, radius - 0.2f, radius + 0.2f, 0.0f, 0.0f, 0.0f};
}

std::vector<CalibrationPair> dataSet() {
  return {pairOf("S01", truthOf(0.3f, -0.2f, 2.0f, -3.0f, 12.0f), kTruth, 1, 0.006, -0.008),
          pairOf("S02", truthOf(-0.4f, 0.3f, -3.5f, 2.0f, 11.8f), kTruth, 2, -0.005, 0.009),
          pairOf("P01", truthOf(0.6f, 0.4f, 6.0f, 5.0f, 12.3f), kTruth, 3, 0.012, -0.015),
          pairOf("P02", truthOf(-0.6f, -0.5f, -6.0f, 4.5f, 11.9f), kTruth, 4, -0.010, 0.012),
          pairOf("A01", truthOf(0.2f, 0.4f, 3.0f, 3.5f, 12.1f), kTruth, 5, 0.004, 0.004)};
}

TEST(LensCalibration, RecoversTheSharedLensFromPairsRegisteredEachWithItsOwn) {
  const LensCalibration calibration = calibrateLens(dataSet());
  ASSERT_TRUE(calibration.solved);
  EXPECT_EQ(calibration.camera, "fundus");
  EXPECT_NEAR(calibration.lens.k1, kTruth.k1, 0.002);
  EXPECT_NEAR(calibration.lens.k2, kTruth.k2, 0.005);
  EXPECT_EQ(calibration.used, (std::vector<std::string>{"S01", "S02", "P01", "P02", "A01"}));
  EXPECT_TRUE(calibration.leftOut.empty());
  EXPECT_LT(calibration.medianError, 0.5);  // the noise of the test pixels
  // The spread says how well the pairs pin the lens down: small, and not zero.
  EXPECT_GT(calibration.spread.k1, 0.0);
  EXPECT_LT(calibration.spread.k1, 0.002);
  EXPECT_LT(calibration.spread.k2, 0.005);
}

TEST(LensCalibration, LeavesOutAndNamesFailedPairsAndPairsOfAnotherLens) {
  std::vector<CalibrationPair> pairs = dataSet();
  // A failed registration: its correspondences are matches that never agreed.
  CalibrationPair failed = pairOf("F01", truthOf(0.1f, 0.1f, 1.0f, 1.0f, 12.0f), kTruth, 6, 0.0, 0.0);
  cv::RNG rng(7);
  rng.fill(failed.testPixels, cv::RNG::UNIFORM, 50.0, kSize - 50.0);
  pairs.insert(pairs.begin() + 1, failed);
  // A pair of another device: registered well with its own lens, which is not this camera's.
  pairs.push_back(pairOf("D01", truthOf(-0.2f, 0.3f, -2.0f, 3.0f, 12.0f), Lens{-0.02, -0.01}, 8, 0.0, 0.0));
  const LensCalibration calibration = calibrateLens(pairs);
  ASSERT_TRUE(calibration.solved);
  EXPECT_NEAR(calibration.lens.k1, kTruth.k1, 0.002);
  EXPECT_NEAR(calibration.lens.k2, kTruth.k2, 0.005);
  EXPECT_EQ(calibration.used, (std::vector<std::string>{"S01", "S02", "P01", "P02", "A01"}));
  ASSERT_EQ(calibration.leftOut.size(), 2u);
  EXPECT_EQ(calibration.leftOut[0].name, "F01");
  EXPECT_NE(calibration.leftOut[0].reason.find("its registration failed"), std::string::npos);
  EXPECT_GT(calibration.leftOut[0].medianError, 10.0);
  EXPECT_EQ(calibration.leftOut[1].name, "D01");
  EXPECT_NE(calibration.leftOut[1].reason.find("does not agree with the lens of the others"), std::string::npos);
}

TEST(LensCalibration, GroupsPairsByCameraAndNeedsAPairThatWorked) {
  std::vector<CalibrationPair> pairs = dataSet();
  for (CalibrationPair& pair : pairs) pair.camera = "a";
  CalibrationPair other = pairOf("B01", truthOf(0.3f, -0.2f, 2.0f, -3.0f, 12.0f), Lens{-0.03, 0.0}, 9, 0.0, 0.0);
  other.camera = "b";
  cv::RNG(10).fill(other.testPixels, cv::RNG::UNIFORM, 50.0, kSize - 50.0);
  pairs.insert(pairs.begin(), other);
  const std::vector<LensCalibration> calibrations = calibrateLensPerCamera(pairs);
  ASSERT_EQ(calibrations.size(), 2u);
  EXPECT_EQ(calibrations[0].camera, "b");
  EXPECT_FALSE(calibrations[0].solved);  // its only pair failed
  ASSERT_EQ(calibrations[0].leftOut.size(), 1u);
  EXPECT_EQ(calibrations[0].leftOut[0].name, "B01");
  EXPECT_EQ(calibrations[1].camera, "a");
  EXPECT_TRUE(calibrations[1].solved);
  EXPECT_EQ(calibrations[1].used.size(), 5u);
  EXPECT_FALSE(calibrateLens({}).solved);
}

}  // namespace
}  // namespace veldor
