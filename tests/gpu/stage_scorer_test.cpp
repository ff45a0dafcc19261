// The optimiser's door to the GPU objective: batch size from free memory, batched calls, range
// upload, and the CUDA device as far as a machine without a GPU can check it.
#include "gpu/stage_scorer.h"

#include "gpu/cuda_device.h"
#include "gpu/device_query.h"
#include "gpu/emulated_device.h"
#include "synth/reference_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace veldor::gpu {
namespace {

using veldor::testing::SwarmFixture;

// The smallest free-memory figure whose 80 % holds a batch of `batch` particles.
std::size_t freeMemoryFor(int batch, int nPoints) {
  EmulatedDevice probe(0);
  return static_cast<std::size_t>(std::ceil(gpuMemoryRequired(probe, batch, nPoints) / 0.8)) + 1;
}

std::vector<float> scoreAll(StageScorer& scorer, const SwarmFixture& swarm, float percentage) {
  std::vector<float> result(swarm.nParticles, -1.0f);
  scorer.setRange(swarm.range);
  scorer.score(swarm.positions.data(), swarm.nParticles, swarm.referencePoints.data(),
               swarm.testPoints.data(), swarm.nPoints, swarm.centre, percentage, result.data());
  return result;
}

TEST(StageScorer, FreeMemoryRulePicksTheFirstCountThatFits) {
  struct Case {
    int fitsBatch;  // the free memory is just enough for this many particles
    int expected;   // batch chosen for 20 particles
  };
  for (const Case& c : {Case{20, 20}, Case{19, 10}, Case{10, 10}, Case{9, 6}, Case{6, 6},
                        Case{5, 5}, Case{2, 2}, Case{1, 1}}) {
    EmulatedDevice device(freeMemoryFor(c.fitsBatch, 50));
    EXPECT_EQ(chooseBatchSize(device, 20, 50), c.expected) << "fits " << c.fitsBatch;
  }
}

TEST(StageScorer, TwentyParticlesInBatchesOfSix) {
  const SwarmFixture swarm(20, 30);
  auto device = std::make_unique<EmulatedDevice>(freeMemoryFor(6, 30));
  const EmulatedDevice& emulated = *device;
  StageScorer scorer(std::move(device));
  const std::vector<float> batched = scoreAll(scorer, swarm, 0.8f);

  std::vector<int> batchSizes;
  for (const LaunchRecord& launch : emulated.launches()) {
    if (launch.kernel == "kernelGetDistances") batchSizes.push_back(launch.nParticles);
  }
  EXPECT_EQ(batchSizes, (std::vector<int>{6, 6, 6, 2}));

  StageScorer roomy(DeviceKind::Emulated);
  const std::vector<float> whole = scoreAll(roomy, swarm, 0.8f);
  EXPECT_EQ(batched, whole);
  for (int p = 0; p < swarm.nParticles; ++p) {
    EXPECT_NEAR(whole[p], swarm.referenceSum(p, 24), 2e-5 * 24);
  }
}

TEST(StageScorer, StopsWhenNotEvenOneParticleFits) {
  const SwarmFixture swarm(4, 100);
  StageScorer scorer(std::make_unique<EmulatedDevice>(freeMemoryFor(1, 100) - 2));
  std::vector<float> result(4);
  scorer.setRange(swarm.range);
  try {
    scorer.score(swarm.positions.data(), 4, swarm.referencePoints.data(), swarm.testPoints.data(),
                 100, swarm.centre, 1.0f, result.data());
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Not enough free GPU memory to score even one particle"),
              std::string::npos)
        << error.what();
  }
}

TEST(StageScorer, EachSwarmScoresWithTheRangeUploadedLast) {
  const SwarmFixture first(5, 12, 1);
  SwarmFixture second(5, 12, 1);
  for (int d = 0; d < 6; ++d) second.range[2 * d + 1] += 1.0f;  // a wider translation/rotation box
  StageScorer scorer(DeviceKind::Emulated);
  const std::vector<float> a = scoreAll(scorer, first, 1.0f);
  const std::vector<float> b = scoreAll(scorer, second, 1.0f);
  for (int p = 0; p < 5; ++p) {
    EXPECT_NEAR(a[p], first.referenceSum(p, 12), 2e-5 * 12);
    EXPECT_NEAR(b[p], second.referenceSum(p, 12), 2e-5 * 12);
    EXPECT_NE(a[p], b[p]);
  }
}

TEST(StageScorer, NoCorrespondencesGiveNan) {
  const SwarmFixture swarm(3, 0);
  StageScorer scorer(DeviceKind::Emulated);
  for (float score : scoreAll(scorer, swarm, 0.9f)) EXPECT_TRUE(std::isnan(score));
}

// Without a usable GPU, a build with the CUDA module fails with the report (not a crash), and one
// without it says so. (Where there is a device, its sums are checked with every other backend's.)
TEST(StageScorer, CudaDeviceReportsItsAbsence) {
  const SwarmFixture swarm(33, 41);
  if (!cudaDeviceBuilt()) {
    EXPECT_THROW(StageScorer scorer(DeviceKind::Cuda), std::runtime_error);
    return;
  }
  if (!probeCudaDevices().usableDeviceFound) {
    StageScorer scorer(DeviceKind::Cuda);
    try {
      scoreAll(scorer, swarm, 0.9f);
      FAIL() << "no report";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind("CUDA error: ", 0), 0u) << text;
      EXPECT_NE(text.find("\n  Function:   setPsoRange\n  File:       particleActivityGpu\n"),
                std::string::npos)
          << text;
    }
  }
}

}  // namespace
}  // namespace veldor::gpu
