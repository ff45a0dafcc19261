#pragma once
// Writing a settings record back as a configuration file: the counterpart of config_reader, for
// programs that run veldor with settings they changed (the batch tool's task configurations).

#include "io/run_config.h"

#include <string>

namespace veldor {

/// Returns the configuration file of `config`, one entry per line in the order veldor reads them,
/// with its optional entries (poseRefinement, randomSeed, lensDistortion, lensDistortionK2,
/// lensCoefficients, lensPerCamera, outputCheckPictures) when the record holds them.
/// readConfigurationStream reads it back into the same values: reals are written with the fewest
/// digits that give the same float, texts without blanks as they are, the empty text as "". Throws
/// InputError naming the setting when a text holds a blank, a line break or a double quote, which a
/// configuration file cannot hold.
std::string configurationText(const RunConfig& config);

}  // namespace veldor
