#pragma once
// The settings of a run handed to the modules below the application, each as the small option record
// that module reads.

#include "io/run_config.h"
#include "pose/search_options.h"

namespace veldor {

/// Returns the search settings of the run: objFuncPercentage as the kept fraction, and progress
/// printed unless genericFolderName.
SearchOptions searchOptions(const RunConfig& config);

}  // namespace veldor
