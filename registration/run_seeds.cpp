/*
 * Derives every random seed of a run from the one randomSeed by chaining SplitMix64 steps over
 * small tags. RANSAC states use tag 1 and swarm seeds use tag 2 plus the stage shifted by eight
 * bits, so the two families and each stage draw apart. The run index, then the image or swarm
 * index, are folded in after the tag.
 */
#include "registration/run_seeds.h"

#include <chrono>

namespace veldor {

namespace {

// One step of the SplitMix64 generator: a well-mixed 64-bit value of any input.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t combine(std::uint64_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Each input is XORed in only after a full mix of everything before it, so a change in any one
  // of them changes the whole result.
  return mix(mix(mix(mix(seed) ^ a) ^ b) ^ c);
}

}  // namespace

std::uint64_t ransacSeed(std::uint32_t randomSeed, int swarmRun, int j) {
  // OpenCV's generator must not start from state 0.
  const std::uint64_t state = combine(randomSeed, 1, static_cast<std::uint64_t>(swarmRun), static_cast<std::uint64_t>(j));
  return state == 0 ? 1 : state;
}

std::uint64_t ransacClockSeed() {
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Without a seed, runs differ only by their start time: two calls within the same millisecond
  // return the same state.
  return static_cast<std::uint64_t>(ticks.count());
}

std::vector<std::uint32_t> swarmSeeds(std::uint32_t randomSeed, int swarmRun, int stage, int swarmCount) {
  std::vector<std::uint32_t> seeds;
  for (int k = 0; k < swarmCount; ++k) {
    // The tag is 2 + 256·stage, so stage 0 gives 2 and stage 1 gives 258, and it never equals the
    // RANSAC tag 1.
    const std::uint64_t value = combine(randomSeed, 2 + (static_cast<std::uint64_t>(stage) << 8),
                                        static_cast<std::uint64_t>(swarmRun), static_cast<std::uint64_t>(k));
    // The upper 32 bits of the mixed value become the swarm's seed.
    seeds.push_back(static_cast<std::uint32_t>(value >> 32));
  }
  return seeds;
}

}  // namespace veldor
