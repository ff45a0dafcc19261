#pragma once
// The registration run: every test image of the configured range registered to the reference image.

#include "app/run_config.h"
#include "pose/particle_swarm.h"

#include <string>

namespace veldor {

/// What a finished run could not do. A run with nothing to report registered every test image and
/// wrote every output.
struct RunSummary {
  int unregisteredImages = 0;  // test images (one per batch they were in) without a usable result
  int failedOutputs = 0;       // output files that could not be written completely

  /// Returns true when every test image was registered and every output written.
  bool complete() const { return unregisteredImages == 0 && failedOutputs == 0; }
};

/// Returns the sentence that closes an incomplete run: how many test images were not registered and
/// how many files could not be written, pointing to the messages above.
std::string incompleteRunMessage(const RunSummary& summary);

/// Runs the whole registration of `config` (whose file is `configPath`): checks of every input file
/// and of the memory the run needs, an output folder of its own, the configuration copy, reference
/// outputs, then per batch of simultaneousTestImages test images the loads, correspondences, `swarms`
/// optimisations (RANSAC start and PSO stages, with `settings`), the best run's results, and finally
/// the execution time, written last. Writes the folder used into `config`.
/// A test image without usable correspondences, or whose search never scored a pose, is named with
/// the reason and still gets its result lines (with its start pose and score); the run goes on.
/// Throws InputError for bad input found before any work (files, settings, memory) and for the output
/// folder; LibraryFailure when a library fails on the way (out of memory, image library errors).
RunSummary runRegistrationWith(RunConfig& config, const std::string& configPath, const PsoSettings& settings);

}  // namespace veldor
