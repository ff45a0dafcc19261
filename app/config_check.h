#pragma once
// The checks a configuration must pass before a run starts.

#include "geometry/run_config.h"

#include <string>

namespace veldor {

/// Throws InputError with one line naming the file (`path`) and the first setting that would make a
/// run fail or never end: more than kMaxPsoStages stages; a running stage with fewer than one
/// particle; an angleStep that is not above 0 (or NaN); fewer than one simultaneous test image
/// while stages run. Returns normally for a usable configuration.
void validateConfiguration(const RunConfig& config, const std::string& path);

/// Throws InputError naming `path` when `psoStages` exceeds kMaxPsoStages.
void checkStageCount(int psoStages, const std::string& path);

}  // namespace veldor
