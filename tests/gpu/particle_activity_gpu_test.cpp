// The GPU objective's host orchestration run on the emulated device: trimmed sums against a plain
// double-precision objective, trimming, NaN handling, the launch grid and the failure report.
#include "gpu/particle_activity_gpu.h"

#include "gpu/emulated_device.h"
#include "synth/reference_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace veldor::gpu {
namespace {

using veldor::testing::SwarmFixture;

// Runs one entry call on a fresh emulated device with the fixture's range uploaded.
std::vector<float> scoreOnEmulation(const SwarmFixture& swarm, float objFuncPercentage,
                                    EmulatedDevice& device) {
  // The work buffers and the uploaded range live on the same device that the entry call then uses.
  WorkBuffers hWorkBuffers(device);
  setPsoRange(device, swarm.range);
  // The sums start at -1, so a slot the entry leaves unwritten shows up as a mismatch instead of a
  // plausible 0.
  std::vector<float> sums(swarm.nParticles, -1.0f);
  // The entry returns 0 on success. EXPECT rather than ASSERT still lets the sums be returned and
  // compared.
  EXPECT_EQ(particleActivityGpuDistances(swarm.positions.data(), swarm.referencePoints.data(),
                                         swarm.testPoints.data(), sums.data(), swarm.nParticles,
                                         swarm.nPoints, swarm.centre[0], swarm.centre[1],
                                         swarm.centre[2], objFuncPercentage, hWorkBuffers),
            0);
  return sums;
}

// Each call gets a fresh 1 GiB device (1 << 30 bytes), so launch records and allocations from
// earlier calls do not carry over.
std::vector<float> scoreOnEmulation(const SwarmFixture& swarm, float objFuncPercentage) {
  EmulatedDevice device(std::size_t(1) << 30);
  return scoreOnEmulation(swarm, objFuncPercentage, device);
}

// Single-precision distances of eye-sized points: allow 2e-5 per kept distance.
double tolerance(int kept) { return 2e-5 * kept + 1e-6; }

// Particle 2 keeps the fixture's own position; only particles 0 and 1, set to all-0 and all-1, are
// compared with the reference.
TEST(ParticleActivityGpu, BoxCornersAndIdentityPose) {
  SwarmFixture swarm(3, 20);
  std::fill(swarm.positions.begin(), swarm.positions.begin() + 12, 0.0f);  // lower corner
  std::fill(swarm.positions.begin() + 12, swarm.positions.begin() + 24, 1.0f);  // upper corner
  const std::vector<float> sums = scoreOnEmulation(swarm, 1.0f);
  for (int p = 0; p < 2; ++p) EXPECT_NEAR(sums[p], swarm.referenceSum(p, 20), tolerance(20));

  // No translation, no rotation and identical points: both rays coincide, every distance is 0.
  SwarmFixture same(1, 20);
  // Identical point sets and 0.5 in every dimension: the sum must be exactly 0, not just near it.
  same.testPoints = same.referencePoints;
  std::fill(same.positions.begin(), same.positions.end(), 0.5f);
  EXPECT_EQ(scoreOnEmulation(same, 1.0f)[0], 0.0f);
}

// Out-of-range fractions clamp: a negative fraction gives 0 like 0.0, and 1.5 must equal the
// keep-all sum exactly.
TEST(ParticleActivityGpu, PercentageOneKeepsAllAndZeroKeepsNone) {
  const SwarmFixture swarm(5, 16);
  const std::vector<float> all = scoreOnEmulation(swarm, 1.0f);
  const std::vector<float> none = scoreOnEmulation(swarm, 0.0f);
  const std::vector<float> negative = scoreOnEmulation(swarm, -0.5f);
  const std::vector<float> above = scoreOnEmulation(swarm, 1.5f);
  for (int p = 0; p < swarm.nParticles; ++p) {
    EXPECT_NEAR(all[p], swarm.referenceSum(p, 16), tolerance(16));
    EXPECT_EQ(none[p], 0.0f);
    EXPECT_EQ(negative[p], 0.0f);
    EXPECT_EQ(above[p], all[p]);
  }
}

// Of 10 points, point 3 misses. At 0.9 nine are kept and the NaN must be the one trimmed, leaving
// a finite sum; at 1 it is kept and the sum is NaN.
TEST(ParticleActivityGpu, NanDistanceCountsOnlyWithinTheKeptValues) {
  SwarmFixture swarm(4, 10);
  swarm.makeMiss(3);
  const std::vector<float> keepNine = scoreOnEmulation(swarm, 0.9f);
  const std::vector<float> keepAll = scoreOnEmulation(swarm, 1.0f);
  for (int p = 0; p < swarm.nParticles; ++p) {
    EXPECT_TRUE(std::isfinite(keepNine[p]));
    EXPECT_NEAR(keepNine[p], swarm.referenceSum(p, 9), tolerance(9));
    EXPECT_TRUE(std::isnan(keepAll[p]));
  }
}

// With zero points, every sum is NaN and the device records no kernel launch at all.
TEST(ParticleActivityGpu, NoCorrespondencesGiveNanWithoutLaunching) {
  const SwarmFixture swarm(6, 0);
  EmulatedDevice device(std::size_t(1) << 30);
  const std::vector<float> sums = scoreOnEmulation(swarm, 0.9f, device);
  for (float sum : sums) EXPECT_TRUE(std::isnan(sum));
  EXPECT_TRUE(device.launches().empty());
}

// With 128 threads per block, 129 values need 2 blocks. Up to 65534 blocks the grid is (blocks,
// 1). From 65535 blocks on, x stays 65535 and y grows: 65535 and 65536 blocks give y = 2, and
// 131071 blocks give y = 3.
TEST(ParticleActivityGpu, ElementGridSplitsAt65535Blocks) {
  struct Case {
    int total;
    unsigned x, y;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{128, 1, 1}, Case{129, 2, 1},
                        Case{65534 * 128, 65534, 1}, Case{65535 * 128 - 1, 65535, 2},
                        Case{65535 * 128, 65535, 2}, Case{65535 * 128 + 1, 65535, 2},
                        Case{2 * 65535 * 128 + 1, 65535, 3}}) {
    const Dim3 grid = elementGrid(c.total);
    EXPECT_EQ(grid.x, c.x) << c.total;
    EXPECT_EQ(grid.y, c.y) << c.total;
    EXPECT_EQ(grid.z, 1u);
  }
}

TEST(ParticleActivityGpu, SurplusBlocksOfTheSplitGridWriteNothing) {
  // 65535 × 128 values need exactly 65535 blocks; the grid (65535, 2) adds a whole idle row.
  const int total = 65535 * 128;
  EmulatedDevice device(std::size_t(1) << 30);
  const std::size_t surplus = std::size_t(65535) * 128;
  void* pValues = nullptr;
  ASSERT_EQ(device.allocate(&pValues, (total + surplus) * sizeof(float)), 0);
  std::vector<float> host(total + surplus, 7.0f);
  ASSERT_EQ(device.copyToDevice(pValues, host.data(), host.size() * sizeof(float)), 0);

  const Dim3 grid = elementGrid(total);
  device.launchInvalidatePercentile(grid, Dim3{128, 1, 1}, static_cast<float*>(pValues), 1285,
                                    6528, 0);  // 1285 × 6528 = 65535 × 128, keeping none
  ASSERT_EQ(device.lastError(), 0);
  ASSERT_EQ(device.copyToHost(host.data(), pValues, host.size() * sizeof(float)), 0);
  // Keeping none zeroes every value in the matrix, and the 7s left past it show that the idle
  // row's blocks wrote nothing.
  EXPECT_EQ(std::count(host.begin(), host.begin() + total, 0.0f), total);
  EXPECT_EQ(std::count(host.begin() + total, host.end(), 7.0f), static_cast<long>(surplus));
  device.release(pValues);
}

// The three launches are checked in order: distances, sort keys, then invalidation. The keys
// launch reuses the record's nParticles and nPoints fields for its count and stride.
TEST(ParticleActivityGpu, EntryLaunchesEachKernelOverItsGrid) {
  // 300 × 7 = 2100 values in 17 blocks; 301 segment offsets in 3 blocks.
  const SwarmFixture swarm(300, 7);
  EmulatedDevice device(std::size_t(1) << 30);
  scoreOnEmulation(swarm, 1.0f, device);
  ASSERT_EQ(device.launches().size(), 3u);
  const LaunchRecord& distances = device.launches()[0];
  const LaunchRecord& keys = device.launches()[1];
  const LaunchRecord& invalidate = device.launches()[2];
  EXPECT_EQ(distances.kernel, "kernelGetDistances");
  EXPECT_EQ(keys.kernel, "kernelGenerateSegmentedSortKeys");
  EXPECT_EQ(invalidate.kernel, "kernelInvalidatePercentile");
  for (const LaunchRecord* launch : {&distances, &invalidate}) {
    EXPECT_EQ(launch->grid.x, 17u);
    EXPECT_EQ(launch->grid.y, 1u);
    EXPECT_EQ(launch->block.x, 128u);
    EXPECT_EQ(launch->nParticles, 300);
    EXPECT_EQ(launch->nPoints, 7);
  }
  EXPECT_EQ(keys.grid.x, 3u);
  EXPECT_EQ(keys.block.x, 128u);
  EXPECT_EQ(keys.nParticles, 301);  // count
  EXPECT_EQ(keys.nPoints, 7);       // stride
}

// After 8×40 = 320 distances and then 3×10 = 30, the size follows the last call while the capacity
// stays at 320. The keys hold 3 + 1 = 4 offsets. Only the first three sums come from the small
// swarm, at 5 of 10 kept.
TEST(ParticleActivityGpu, BuffersGrowAcrossCallsAndAreFreedWithTheStage) {
  EmulatedDevice device(std::size_t(1) << 30);
  {
    WorkBuffers hWorkBuffers(device);
    setPsoRange(device, SwarmFixture(1, 1).range);
    const SwarmFixture large(8, 40), small(3, 10);
    std::vector<float> sums(8);
    for (const SwarmFixture* swarm : {&large, &small}) {
      particleActivityGpuDistances(swarm->positions.data(), swarm->referencePoints.data(),
                                   swarm->testPoints.data(), sums.data(), swarm->nParticles,
                                   swarm->nPoints, swarm->centre[0], swarm->centre[1],
                                   swarm->centre[2], 0.5f, hWorkBuffers);
    }
    EXPECT_EQ(hWorkBuffers.m_hDistances.size(), 30);
    EXPECT_EQ(hWorkBuffers.m_hDistances.capacity(), 320);
    EXPECT_EQ(hWorkBuffers.m_hKeys.size(), 4);
    for (int p = 0; p < small.nParticles; ++p) {
      EXPECT_NEAR(sums[p], small.referenceSum(p, 5), tolerance(5));
    }
    EXPECT_GT(device.allocatedBytes(), 0u);
  }
  EXPECT_EQ(device.allocatedBytes(), 0u);
}

TEST(ParticleActivityGpu, DeviceFailureRaisesTheReport) {
  const SwarmFixture swarm(4, 10);
  // The second argument caps the bytes held at once: 4 particles × 12 floats × 4 bytes = 192 fit
  // under 200, but the point arrays do not.
  EmulatedDevice device(std::size_t(1) << 30, 200);  // the positions fit (192 bytes), the points not
  WorkBuffers hWorkBuffers(device);
  std::vector<float> sums(4);
  try {
    particleActivityGpuDistances(swarm.positions.data(), swarm.referencePoints.data(),
                                 swarm.testPoints.data(), sums.data(), 4, 10, 0, 0, -20, 1.0f,
                                 hWorkBuffers);
    FAIL() << "no report";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    // rfind with position 0 returns 0 only if the text starts with the prefix.
    EXPECT_EQ(text.rfind("CUDA error: out of memory\n", 0), 0u) << text;
    EXPECT_NE(text.find("  Function:   cuda::Vector1<T>::assign\n  File:       Vector1\n"),
              std::string::npos)
        << text;
  }
}

// Per particle: 48 bytes of position plus a 4-byte sum and a 4-byte key. Per distance: 4 bytes,
// twice. Per point: 16 bytes in each of two arrays. Add one extra key and the larger temporary.
// For batch 6 and n 10 the buffers are 480 + 336 + 320 + 4 = 1140 bytes.
TEST(ParticleActivityGpu, MemoryRequiredCountsBuffersAndTheLargerTemporary) {
  EmulatedDevice device(std::size_t(1) << 30);
  for (int batch : {1, 6, 20}) {
    for (int n : {0, 10, 1000}) {
      const std::size_t temporary = std::max(emulatedSortTempBytes(batch * n, batch),
                                             emulatedSumTempBytes(batch));
      const std::size_t buffers = std::size_t(batch) * n * 4 * 2      // distances, sorted
                                  + std::size_t(batch) * (48 + 4 + 4)  // positions, sum, key
                                  + std::size_t(n) * 16 * 2            // point arrays
                                  + 4;                                 // the extra key
      EXPECT_EQ(gpuMemoryRequired(device, batch, n), temporary + buffers) << batch << " × " << n;
    }
  }
}

}  // namespace
}  // namespace veldor::gpu
