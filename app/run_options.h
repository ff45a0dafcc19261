#pragma once
// The settings of a run handed to the modules below the application, each as the small option record
// that module reads.

#include "io/run_config.h"
#include "pose/particle_swarm.h"
#include "pose/search_options.h"
#include "registration/registration_options.h"

#include <iosfwd>

namespace veldor {

/// Returns the search settings of the run: objFuncPercentage as the kept fraction, and progress
/// printed unless genericFolderName.
SearchOptions searchOptions(const RunConfig& config);

/// Returns the registration options of the run: the initial eye, the RANSAC start, the stages with
/// their generations, particles and boxes, the swarm runs, the refinement (its box the first stage's),
/// the lens (known, estimated, per camera), the seed, `settings` for the stages and `progress` for the
/// progress lines (the stages' blocks and the RANSAC start's pose unless genericFolderName).
RegistrationOptions registrationOptions(const RunConfig& config, const PsoSettings& settings, std::ostream* progress);

}  // namespace veldor
