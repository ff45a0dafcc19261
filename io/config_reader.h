#pragma once
// Reading the configuration file: fixed-order tokens into RunConfig, echoed as they are read, each
// setting as the settings table (setting_table.h) describes it.

#include "io/run_config.h"

#include <iostream>
#include <istream>
#include <string>

namespace veldor {

/// Prints "Config file to load: <path>", opens the file and reads it into `config` (see
/// readConfigurationStream), using `timestamp` for the output folder name. Throws InputError with
/// readErrorMessage(path) when the file cannot be opened or read, or is a folder.
void readConfiguration(const std::string& path, RunConfig& config, std::ostream& out,
                       const std::string& timestamp);

/// As above, with the current local time as the folder time stamp.
void readConfiguration(const std::string& path, RunConfig& config, std::ostream& out = std::cout);

/// Reads the configuration tokens from `in` into `config`, printing the echo of every value to
/// `out` as it goes. `path` only names the source in messages. Composes outputFolder and
/// outputBaseName from the folder name, `timestamp` and the first stage. After genericFolderName the
/// rest is scanned for the optional entries (poseRefinement:, randomSeed:, lensDistortion:,
/// lensDistortionK2:, which needs lensDistortion, lensCoefficients:, lensPerCamera: 0, 1 or auto, which
/// but for 0 needs poseRefinement 1, outputCheckPictures:), echoed
/// in file order. Throws InputError naming the missing value when the input ends early; naming the
/// setting, the token and its line for a number without a leading number, an integer beyond the int
/// range, a real that is not finite in float, or an optional entry out of its range or repeated;
/// "expected <key>, found <label> (line N)" for a label that names another setting; and when
/// psoStages exceeds kMaxPsoStages.
void readConfigurationStream(std::istream& in, const std::string& path, RunConfig& config,
                             std::ostream& out, const std::string& timestamp);

/// Returns the output folder for a folder name read from the file: name + "/" + timestamp (the bare
/// timestamp for an empty name), prefixed with imageFolder + "/" when imageFolder is not empty.
std::string composeOutputFolder(const std::string& imageFolder, const std::string& name,
                                const std::string& timestamp);

}  // namespace veldor
