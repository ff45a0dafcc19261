// The lens of a camera fitted over a small data set of its pairs: the shared coefficients are recovered
// from pairs registered each with a lens of its own, and failed pairs or pairs of another device are left
// out and named.

#include "pose/lens_calibration.h"

#include "pose/pose_refinement.h"
#include "tests/pose/observed_pair_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace veldor {
namespace {

constexpr int kSize = test::kObservedSize;
const Lens kTruth{-0.08, 0.03};

// A pair of the data set: 250 reference pixels seen in the test image at the true `pose` through `lens`
// (veldor's own model), with 0.3 px of noise on the test side; registered at a pose near the truth with
// a lens that is off by (dk1, dk2), as a registration of one pair leaves it.
CalibrationPair pairOf(const std::string& name, const PoseParameters& truth, const Lens& lens, unsigned seed,
                       double dk1, double dk2) {
  // The pair's own registration: its lens off, its pose refitted to the pixels with that lens held.
  RefinementProblem problem = test::observedPair("calibration", truth, lens, seed, 0.3);
  problem.start = poseFromParameters(truth, 0.0, 0.0f);
  problem.box = test::boxAbout(truth);
  problem.lens = Lens{lens.k1 + dk1, lens.k2 + dk2};
  problem.estimateDistortion = false;
  const RefinementResult registered = refinePose(problem);
  CalibrationPair pair;
  pair.name = name;
  pair.camera = "fundus";
  pair.referencePixels = problem.referencePixels;
  pair.testPixels = problem.testPixels;
  pair.referenceCamera = problem.referenceCamera;
  pair.testCamera = problem.testCamera;
  pair.pose = registered.pose;
  pair.lens = problem.lens;
  pair.box = problem.box;
  return pair;
}

std::vector<CalibrationPair> dataSet() {
  return {pairOf("S01", test::moderatePose(0.3f, -0.2f, 2.0f, -3.0f, 12.0f), kTruth, 1, 0.006, -0.008),
          pairOf("S02", test::moderatePose(-0.4f, 0.3f, -3.5f, 2.0f, 11.8f), kTruth, 2, -0.005, 0.009),
          pairOf("P01", test::moderatePose(0.6f, 0.4f, 6.0f, 5.0f, 12.3f), kTruth, 3, 0.012, -0.015),
          pairOf("P02", test::moderatePose(-0.6f, -0.5f, -6.0f, 4.5f, 11.9f), kTruth, 4, -0.010, 0.012),
          pairOf("A01", test::moderatePose(0.2f, 0.4f, 3.0f, 3.5f, 12.1f), kTruth, 5, 0.004, 0.004)};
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
  CalibrationPair failed = pairOf("F01", test::moderatePose(0.1f, 0.1f, 1.0f, 1.0f, 12.0f), kTruth, 6, 0.0, 0.0);
  cv::RNG rng(7);
  rng.fill(failed.testPixels, cv::RNG::UNIFORM, 50.0, kSize - 50.0);
  pairs.insert(pairs.begin() + 1, failed);
  // A pair of another device: registered well with its own lens, which is not this camera's.
  pairs.push_back(pairOf("D01", test::moderatePose(-0.2f, 0.3f, -2.0f, 3.0f, 12.0f), Lens{-0.02, -0.01}, 8, 0.0, 0.0));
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
  CalibrationPair other = pairOf("B01", test::moderatePose(0.3f, -0.2f, 2.0f, -3.0f, 12.0f), Lens{-0.03, 0.0}, 9, 0.0, 0.0);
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
