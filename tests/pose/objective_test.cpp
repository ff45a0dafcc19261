// The fast objective against its plain matrix formulation, the trim count and its normalisation, and
// the scoring of a whole swarm.
#include "pose/objective.h"
#include "pose/objective_reference.h"
#include "synth/synthetic_case.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

namespace veldor {
namespace {

using testing::makeSyntheticCase;
using testing::symmetricBox;

// The largest relative difference allowed between the fast and the plain objective: both compute
// the same geometry in float, with different operation orders.
constexpr float kAgreementTolerance = 1e-4f;

// The pose the synthetic cases are generated from, in the order the progress block prints a pose:
// translation, rotation, the three radii, then the ellipsoid's rotation.
const PoseParameters kTruth{0.4f, -0.3f, 0.6f, 2.0f, -3.0f, 1.5f, 12.2f, 11.8f, 12.1f, 4.0f, -2.0f, 3.0f};

// Each coordinate is drawn uniformly from [0, 1), so the same seed always gives the same
// positions; 0.5 in every coordinate is the box centre the other tests use.
std::vector<NormalisedPosition> randomPositions(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<NormalisedPosition> positions(count);
  for (auto& position : positions) {
    for (float& x : position) x = unit(rng);
  }
  return positions;
}

TEST(Objective, FastAgreesWithThePlainFormulation) {
  // At fraction 0, keptCount(120, 0) is 0, so nothing is summed and both scores must be exactly
  // zero, not just close.
  for (float percentage : {1.0f, 0.9f, 0.0f}) {
    SCOPED_TRACE(percentage);
    // A wide box: some particles shrink the eye or move the camera so far that rays miss (NaN).
    auto synthetic = makeSyntheticCase(120, kTruth, symmetricBox(3.0f, 20.0f, 8.0f, 30.0f), percentage, 21);
    ObjectiveContext& context = synthetic.context;
    prepareObjectiveContext(context);
    int nanScores = 0;
    for (const auto& position : randomPositions(300, 4)) {
      const float fast = evaluateParticle(context, position.data(), 0);
      const float plain = evaluateParticleReference(context, position.data(), 0);
      // A NaN score means a ray missed the eye; both formulations must agree on that before their
      // values can be compared, and ASSERT stops the case at the first disagreement.
      ASSERT_EQ(std::isnan(fast), std::isnan(plain));
      if (std::isnan(fast)) {
        ++nanScores;
        continue;
      }
      if (percentage == 0.0f) {
        EXPECT_EQ(fast, 0.0f);
        EXPECT_EQ(plain, 0.0f);
      }
      // The tolerance is relative: a plain score of 50 allows a difference of 0.005, and a plain
      // score of 0 demands an exact match.
      EXPECT_NEAR(fast, plain, kAgreementTolerance * std::fabs(plain));
    }
    // Only at fraction 1 must the wide box yield NaN scores: a lower fraction may trim the missing
    // rays away.
    if (percentage == 1.0f) {
      EXPECT_GT(nanScores, 0) << "the box should produce missing rays";
    }
  }
}

TEST(Objective, AnUnpreparedContextGivesTheSameScores) {
  auto synthetic = makeSyntheticCase(50, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 0.8f, 2);
  // The copy is prepared while the original stays unprepared; EXPECT_EQ then requires
  // bit-identical scores, so preparing may only cache work and never change a result.
  ObjectiveContext prepared = synthetic.context;
  prepareObjectiveContext(prepared);
  for (const auto& position : randomPositions(20, 9)) {
    EXPECT_EQ(evaluateParticle(synthetic.context, position.data(), 0),
              evaluateParticle(prepared, position.data(), 0));
  }
}

TEST(Objective, TheBoxCentreOfTheTrueCaseScoresNearZero) {
  auto synthetic = makeSyntheticCase(80, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 1.0f, 3);
  NormalisedPosition centre;
  centre.fill(0.5f);
  const float sum = evaluateParticle(synthetic.context, centre.data(), 0);
  // evaluateParticle returns a sum, so dividing by trimmedMeanDivisor(80, 1.0f) = 80 turns it into
  // the mean residual.
  EXPECT_LT(sum / trimmedMeanDivisor(80, 1.0f), 1e-4f);
}

TEST(Objective, CoincidentCamerasAndPointsScoreExactlyZero) {
  auto synthetic = makeSyntheticCase(40, PoseParameters{0, 0, 0, 0, 0, 0, 12, 12, 12, 0, 0, 0},
                                     symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 1.0f, 4);
  ObjectiveContext& context = synthetic.context;
  // With no motion and identical sensor points in both images, every residual is exactly zero;
  // clone keeps the two images from sharing one matrix.
  context.testImages[0].sensorPoints = context.referenceImages[0].sensorPoints.clone();
  NormalisedPosition centre;
  centre.fill(0.5f);
  EXPECT_EQ(evaluateParticle(context, centre.data(), 0), 0.0f);
}

// keptCount(10, 0.9f) is 9, so exactly one residual can be dropped, and the NaN one is dropped.
TEST(Objective, OneMissingRayIsTrimmedAtNinetyPercentAndPoisonsTheFullSum) {
  auto synthetic = makeSyntheticCase(10, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 0.9f, 5);
  ObjectiveContext& context = synthetic.context;
  // Row 3's reference ray points sideways, past the eye.
  cv::Mat reference = context.referenceImages[0].sensorPoints.clone();
  reference.at<float>(3, 0) = 100.0f;
  context.referenceImages[0].sensorPoints = reference;
  NormalisedPosition centre;
  centre.fill(0.5f);
  const float trimmed = evaluateParticle(context, centre.data(), 0);
  EXPECT_FALSE(std::isnan(trimmed));
  // Divided by 9, the number of kept residuals.
  EXPECT_LT(trimmed / 9.0f, 1e-4f);
  // At fraction 1 all 10 residuals are kept, so the NaN must reach both the fast sum and the plain
  // one.
  context.options.keptFraction = 1.0f;
  EXPECT_TRUE(std::isnan(evaluateParticle(context, centre.data(), 0)));
  EXPECT_TRUE(std::isnan(evaluateParticleReference(context, centre.data(), 0)));
}

TEST(Objective, NoCorrespondencesGiveANanMean) {
  auto synthetic = makeSyntheticCase(0, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 0.9f, 6);
  NormalisedPosition centre;
  centre.fill(0.5f);
  const float sum = evaluateParticle(synthetic.context, centre.data(), 0);
  EXPECT_EQ(sum, 0.0f);
  // The divisor for no correspondences is 0, so the mean is 0/0, not 0.
  EXPECT_TRUE(std::isnan(sum / trimmedMeanDivisor(0, 0.9f)));
}

TEST(ScoreSwarmCpu, ScoresEveryParticleIndependentlyOfTheThreadCount) {
  // 257 is prime, so it divides unevenly among 2, 3 and 5 threads; exact equality in every run
  // shows each particle is scored on its own, with no cross-thread reduction.
  auto synthetic = makeSyntheticCase(200, kTruth, symmetricBox(2.0f, 10.0f, 2.0f, 10.0f), 0.9f, 7);
  prepareObjectiveContext(synthetic.context);
  std::vector<Particle> particles(257);
  const auto positions = randomPositions(257, 8);
  for (std::size_t j = 0; j < particles.size(); ++j) particles[j].position = positions[j];

  // The global OpenMP thread count is restored afterwards so later tests run with the default.
  const int defaultThreads = omp_get_max_threads();
  std::vector<std::vector<float>> runs;
  for (int threads : {1, 2, 3, 5}) {
    omp_set_num_threads(threads);
    std::vector<float> scores(3, -1.0f);  // wrong size on purpose: it is resized
    scoreSwarmCpu(synthetic.context, particles, 0, scores);
    runs.push_back(scores);
  }
  omp_set_num_threads(defaultThreads);
  ASSERT_EQ(runs[0].size(), particles.size());
  for (std::size_t j = 0; j < particles.size(); ++j) {
    const float single = evaluateParticle(synthetic.context, particles[j].position.data(), 0);
    for (const auto& run : runs) {
      // NaN never equals itself, so missing-ray scores are compared with isnan.
      if (std::isnan(single)) {
        EXPECT_TRUE(std::isnan(run[j]));
      } else {
        EXPECT_EQ(run[j], single) << "particle " << j;
      }
    }
  }
}

TEST(ScoreSwarmCpu, AnEmptySwarmScoresNothing) {
  auto synthetic = makeSyntheticCase(20, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 0.9f, 9);
  std::vector<float> scores(4, 1.0f);
  // An empty swarm still resizes the output, here to zero entries.
  scoreSwarmCpu(synthetic.context, {}, 0, scores);
  EXPECT_TRUE(scores.empty());
}

TEST(Objective, RejectsAMissingSwarmEntry) {
  // The synthetic context holds a single swarm, so swarm index 1 must throw instead of reading
  // past the end.
  auto synthetic = makeSyntheticCase(20, kTruth, symmetricBox(1.0f, 5.0f, 0.5f, 5.0f), 0.9f, 10);
  NormalisedPosition centre;
  centre.fill(0.5f);
  EXPECT_THROW(evaluateParticle(synthetic.context, centre.data(), 1), std::out_of_range);
}

}  // namespace
}  // namespace veldor
