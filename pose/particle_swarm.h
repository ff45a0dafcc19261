#pragma once
// One PSO stage for all simultaneously registered test images: one swarm per image, advanced in
// lock-step and coupled through the sum of their scores.

#include "geometry/eye_pose.h"
#include "pose/objective.h"
#include "pose/stage_ranges.h"
#include "pose/stage_scoring.h"
#include "pose/swarm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace veldor {

/// Returns one generator seed per swarm, in swarm order.
using SeedSource = std::function<std::vector<std::uint32_t>(int swarmCount)>;

/// Returns seeds from the clock: the C library generator seeded with the milliseconds of the steady
/// clock, then one rand() value (0 .. RAND_MAX) per swarm. Runs are therefore not reproducible.
std::vector<std::uint32_t> clockSeeds(int swarmCount);

/// Returns a seed source that yields `seeds` (repeated from the start when more swarms ask).
SeedSource fixedSeeds(std::vector<std::uint32_t> seeds);

/// How runPsoStage runs; the defaults are the application's.
struct PsoSettings {
  SeedSource seedSource;                  // empty: clockSeeds
  std::optional<ScoringBackend> backend;  // empty: Cpu
  std::size_t emulatedFreeMemoryBytes = std::size_t(1) << 30;  // free memory the emulated device reports
  std::ostream* output = nullptr;                                // progress blocks; empty: none
};

/// Runs one stage of `generations` generations with `particleCount` particles per swarm. `poses` holds
/// one start pose per swarm (context entries in the same order) and receives, after every generation,
/// each swarm's best pose: translation and rotation from its own best, radii and ellipsoid rotation
/// from swarm 0's, score = its best summed normalised score (3.40282347e38 while nothing scored a
/// number), error 0. Prints a progress block per swarm after generation 1, every 50th and the last,
/// to settings.output when context.options.printProgress. With 0 generations nothing changes.
/// Throws std::invalid_argument when particleCount < 1 or the context and poses disagree in size.
void runPsoStage(const ObjectiveContext& context, int generations, int particleCount, std::vector<EyePose>& poses,
                 const std::string& stageLabel, const std::string& swarmLabel, const PsoSettings& settings = {});

/// Returns the progress block of one swarm: the "Image ..." line, then the best score and the four
/// pose vectors on tab-indented lines, then an empty line.
std::string progressBlock(int imageNumber, const std::string& swarmLabel, const std::string& stageLabel,
                          int generation, int generations, const EyePose& pose);

}  // namespace veldor
