#pragma once
// The random seeds of a run with a given randomSeed: one for each RANSAC start and one for each swarm of
// each stage, all derived from the one number so that two runs of the same file repeat each other.

#include <cstdint>
#include <vector>

namespace veldor {

/// Returns the state of the RANSAC generator for test image j (index in its batch) of swarm run r.
std::uint64_t ransacSeed(std::uint32_t randomSeed, int swarmRun, int j);

/// Returns the state of the RANSAC generator of a run without randomSeed: the steady clock's milliseconds.
std::uint64_t ransacClockSeed();

/// Returns one swarm generator seed per swarm for stage s of swarm run r.
std::vector<std::uint32_t> swarmSeeds(std::uint32_t randomSeed, int swarmRun, int stage, int swarmCount);

}  // namespace veldor
