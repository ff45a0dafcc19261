#pragma once
// The names of the configuration file's settings, by which a misplaced label is recognised.

#include <string>

namespace veldor {

/// Returns the setting that `label` names: the label without one trailing ':' when that is the name of
/// a setting of the file (psoGenerations, psoParticles and searchSpaceRange followed by a stage
/// number, and the optional entries included), otherwise the empty text. Labels are case-sensitive:
/// "swarms:" and "swarms" name swarms, "Swarms:" names nothing.
std::string settingNamedBy(const std::string& label);

}  // namespace veldor
