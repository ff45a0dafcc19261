#pragma once
// What a run's own files say about it: the settings copied into config_parameters.cfg (image
// extension, cameras, masks), the solved pose of each test image and, when the run estimated one, its
// lens distortion coefficient.

#include "geometry/eye_pose.h"
#include "kernel/pose_dimensions.h"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

/// Returns the settings in the run's config_parameters.cfg, read by position as veldor reads its
/// configuration (label, value pairs in a fixed order; double quotes removed from text values);
/// std::nullopt when the file is missing or too short.
std::optional<RunSettings> readRunSettings(const std::string& runFolder);

/// Returns the pose of test image `test` in a result file of veldor (lines "index [tx, ty, tz]
/// [rx, ry, rz] [A, B, C] [ex, ey, ez] score 0"), the last line of that index; std::nullopt when the
/// file or the line is missing or malformed.
std::optional<EyePose> readSolvedPose(const std::string& resultsPath, int test);

}  // namespace veldor::tools
