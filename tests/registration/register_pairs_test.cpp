// The registration method as one call: a pair observed through a lens registers to its pose and lens
// from its correspondences alone, pairs that share nothing are judged not registered, and nothing is
// printed or written unless a progress stream is given.
#include "registration/register_pairs.h"

#include "tests/pose/observed_pair_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace veldor {
namespace {

const PoseParameters kTruth = test::moderatePose(0.3f, -0.2f, 4.0f, -3.0f, 12.2f);

RegistrationOptions quickOptions() {
  RegistrationOptions options;
  options.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12, 12, 12);
  options.ransac.enabled = true;
  SearchStage stage{60, 80, {}};
  const float widths[kPoseDimensions] = {1, 1, 1, 8, 8, 8, 1, 1, 1, 10, 10, 10};
  for (int d = 0; d < kPoseDimensions; ++d) stage.ranges[d] = makeSearchRange(widths[d]);
  options.search.stages = {stage};
  options.search.swarms = 1;
  options.search.keptFraction = 0.9f;
  options.refinement.enabled = true;
  options.refinement.ranges = stage.ranges;
  options.seed = 3;
  return options;
}

PairInput observedInput(const PairLenses& lens, unsigned seed) {
  const RefinementProblem observed = test::observedPair("pair", kTruth, lens, seed, 0.3);
  PairInput pair;
  pair.correspondences = {observed.referencePixels, observed.testPixels};
  pair.testCamera = observed.testCamera;
  pair.imageNumber = 2;
  return pair;
}

TEST(RegisterPairs, APairSeenThroughALensRegistersToItsPoseAndLens) {
  const PairInput pair = observedInput(PairLenses(Lens{-0.05, 0.0}), 5);
  ::testing::internal::CaptureStdout();
  const BatchRegistration registered = registerPairs({pair}, pair.testCamera, quickOptions());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // no progress stream: silent
  ASSERT_EQ(registered.pairs.size(), 1u);
  const PairRegistration& result = registered.pairs[0];
  EXPECT_EQ(result.verdict.verdict, Verdict::Registered) << result.verdict.reason;
  EXPECT_TRUE(result.refined);
  EXPECT_LT(result.evidence.medianErrorPx, 0.6);
  EXPECT_NEAR(result.lens.reference.k1, -0.05, 0.01);
  const PoseParameters found = poseParameters(result.pose);
  for (int d = 0; d < 6; ++d) EXPECT_NEAR(found[d], kTruth[d], d < 3 ? 0.15 : 1.5) << d;
  EXPECT_EQ(result.observed.size(), pair.correspondences.size());
  // Every start tried and every run's result is on record, for the caller to write.
  EXPECT_FALSE(registered.ransacStarts.empty());
  EXPECT_EQ(registered.swarmResults.size(), static_cast<std::size_t>(registered.summary.passes));
  EXPECT_GE(registered.summary.passes, 1);
}

TEST(RegisterPairs, TheSameSeedGivesTheSameResultAndProgressGoesToTheStreamGiven) {
  const PairInput pair = observedInput(PairLenses(Lens{-0.03, 0.0}), 6);
  RegistrationOptions options = quickOptions();
  std::ostringstream progress;
  options.progress = &progress;
  const PairRegistration first = registerPair(pair, pair.testCamera, options);
  const PairRegistration second = registerPair(pair, pair.testCamera, quickOptions());
  EXPECT_NE(progress.str().find("Refinement image 2: kept solution"), std::string::npos) << progress.str();
  EXPECT_EQ(poseParameters(first.pose), poseParameters(second.pose));
  EXPECT_EQ(first.lens.reference.k1, second.lens.reference.k1);
}

// Without search stages the RANSAC start is refined directly: no swarm run measures a lens to search again with.
TEST(RegisterPairs, WithoutStagesTheRansacStartIsRefined) {
  const PairInput pair = observedInput(PairLenses(Lens{-0.04, 0.0}), 8);
  RegistrationOptions options = quickOptions();
  options.search.stages.clear();
  const BatchRegistration registered = registerPairs({pair}, pair.testCamera, options);
  const PairRegistration& result = registered.pairs.at(0);
  EXPECT_EQ(result.start, StartOutcome::Found);
  EXPECT_TRUE(result.refined);
  EXPECT_EQ(result.verdict.verdict, Verdict::Registered) << result.verdict.reason;
  EXPECT_TRUE(registered.swarmResults.empty());
}

TEST(RegisterPairs, PairsThatShareNothingAreNotRegisteredAndBadOptionsAreRefused) {
  PairInput pair = observedInput(PairLenses(), 7);
  cv::randShuffle(pair.correspondences.testPixels);  // every test pixel paired with an unrelated one
  const PairRegistration shuffled = registerPair(pair, pair.testCamera, quickOptions());
  EXPECT_EQ(shuffled.verdict.verdict, Verdict::NotRegistered) << shuffled.verdict.reason;

  PairInput blank = observedInput(PairLenses(), 7);
  blank.fieldOfView = false;
  EXPECT_EQ(registerPair(blank, blank.testCamera, quickOptions()).verdict.verdict, Verdict::NotRegistered);

  RegistrationOptions bad = quickOptions();
  bad.lens.coefficients = 3;
  EXPECT_THROW(registerPair(pair, pair.testCamera, bad), std::invalid_argument);
}

}  // namespace
}  // namespace veldor
