/*
 * Reads a run's saved config_parameters.cfg with the main configuration reader and keeps only the
 * fields needed to redraw a pair. A missing file or an InputError becomes std::nullopt, so each
 * caller writes its own message.
 */
#include "eval/run_settings.h"

#include "geometry/input_error.h"
#include "io/config_reader.h"

#include <fstream>
#include <sstream>

namespace veldor::tools {

std::optional<RunSettings> readRunSettings(const std::string& runFolder) {
  std::ifstream file(runFolder + "/config_parameters.cfg");
  if (!file) return std::nullopt;
  RunConfig config;
  // Collects the reader's echo, which is then discarded.
  std::ostringstream echo;
  try {
    readConfigurationStream(file, runFolder + "/config_parameters.cfg", config, echo, "");
  } catch (const InputError&) {
    return std::nullopt;
  }
  RunSettings settings;
  settings.imageExtension = config.imageExtension;
  settings.externalMasks = config.externalMasks;
  settings.mask = config.mask;
  settings.camera1Fov = config.camera1FOV;
  settings.camera2Fov = config.camera2FOV;
  settings.lensToCorneaDistance = config.lensToCorneaDistRefImg;
  return settings;
}

}  // namespace veldor::tools
