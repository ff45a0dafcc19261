#pragma once
// The registration run: every test image of the configured range registered to the reference image.

#include "io/run_config.h"
#include "pose/particle_swarm.h"

#include <string>

namespace veldor {

/// What a finished run could not do. A run with nothing to report registered every test image and
/// wrote every output.
struct RunSummary {
  int unregisteredImages = 0;  // test images (one per batch they were in) without a usable result
  int failedOutputs = 0;       // output files that could not be written completely
  int doubtfulImages = 0;      // test images (one per batch they were in) whose result is doubtful

  /// Returns true when every test image was registered and every output written.
  bool complete() const { return unregisteredImages == 0 && failedOutputs == 0 && doubtfulImages == 0; }

  /// Returns the exit status of the run: 0 complete; 2 when a test image was not registered or an output
  /// could not be written; else 3 when a result is doubtful.
  int exitStatus() const {
    if (unregisteredImages > 0 || failedOutputs > 0) return 2;
    return doubtfulImages > 0 ? 3 : 0;
  }
};

/// Returns the sentence that closes an incomplete run: how many test images were not registered, how
/// many files could not be written and how many results are doubtful, pointing to the messages above.
std::string incompleteRunMessage(const RunSummary& summary);

/// Runs the whole registration of `config` (whose file is `configPath`): checks of every input file
/// and of the memory the run needs, an output folder of its own, the configuration copy, reference
/// outputs, then per batch of simultaneousTestImages test images the loads, correspondences, `swarms`
/// optimisations (RANSAC start and PSO stages, with `settings`), the best run's results, and finally
/// the execution time, written last. Writes the folder used into `config`.
/// Every test image gets a verdict from the evidence of its kept result (pose/registration_verdict.h),
/// printed when it is not registered or doubtful and written to the verdict file; a test image that is
/// not registered gets a result line of nan and no drawings; the run goes on.
/// Throws InputError for bad input found before any work (files, settings, memory) and for the output
/// folder; LibraryFailure when a library fails on the way (out of memory, image library errors).
RunSummary runRegistrationWith(RunConfig& config, const std::string& configPath, const PsoSettings& settings);

}  // namespace veldor
