#pragma once
// The registration run: every test image of the configured range registered to the reference image.

#include "geometry/run_config.h"
#include "pose/particle_swarm.h"

#include <string>

namespace veldor {

/// Runs the whole registration of `config` (whose file is `configPath`): output folder, configuration
/// copy, reference outputs, then per batch of simultaneousTestImages test images the loads,
/// correspondences, `swarms` optimisations (RANSAC start and PSO stages, with `settings`), the best
/// run's results, and finally the execution time. Writes stageRanges and solutions into `config`.
/// Throws InputError when the output folder cannot be created (before any work), on bad input met on
/// the way, and at the very end when some result line could not be written.
void runRegistrationWith(RunConfig& config, const std::string& configPath, const PsoSettings& settings);

}  // namespace veldor
