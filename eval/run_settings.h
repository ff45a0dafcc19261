#pragma once
// What a run's own files say about it: the settings copied into config_parameters.cfg (image
// extension, cameras, masks); the solved pose of each test image and its lens are read with the readers
// of the result and distortion files (io/result_line.h, io/distortion_file.h).

#include "io/result_line.h"

#include <optional>
#include <string>

namespace veldor::tools {

/// The settings of a run that imaging its pair needs.
struct RunSettings {
  std::string imageExtension = "png";
  bool externalMasks = false;
  std::string mask;
  float camera1Fov = 45.0f;
  float camera2Fov = 45.0f;
  float lensToCorneaDistance = 10.0f;
};

/// Returns the settings in the run's config_parameters.cfg, read by veldor's configuration reader;
/// std::nullopt when the file is missing or the reader refuses it (a file cut short, say).
std::optional<RunSettings> readRunSettings(const std::string& runFolder);

}  // namespace veldor::tools
