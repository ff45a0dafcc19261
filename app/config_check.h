#pragma once
// The checks a configuration must pass before a run starts.

#include "io/run_config.h"

#include <string>

namespace veldor {

/// Throws InputError with one line naming the file (`path`), the first setting that would make a run
/// fail, never end or report a made-up result, and its value: fewer than one simultaneous test image;
/// a last batch reading an image index beyond 2147483647; a field of view outside (0, 180) degrees; an
/// eye radius or lens distance not above 0; an angleStep not above 0, or (with a registered image or
/// point list to draw) above a tenth of camera1FOV; fewer than one swarm run; more than kMaxPsoStages
/// stages; a running stage with fewer than 0 generations or 1 particle; objFuncPercentage outside
/// (0, 1]; outputControlPts other than 0, 1 or 2; genericFolderName with more than one test image
/// when they would read one point file or overwrite each other's registered images. NaN fails every
/// check. Returns normally for a usable configuration.
void validateConfiguration(const RunConfig& config, const std::string& path);

}  // namespace veldor
