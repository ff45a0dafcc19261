#include "app/config_check.h"

#include "app/run_options.h"
#include "geometry/input_error.h"

#include <sstream>
#include <utility>

namespace veldor {

namespace {

// Throws the one-line message "Configuration error in <path>: <setting> is <value>; <reason>".
template <typename Value>
[[noreturn]] void reject(const std::string& path, const std::string& setting, Value value,
                         const std::string& reason) {
  std::ostringstream message;
  message << "Configuration error in " << path << ": " << setting << " is " << value << "; " << reason;
  throw InputError(message.str());
}

}  // namespace

void validateConfiguration(const RunConfig& config, const std::string& path) {
  if (config.psoStages > 0 && config.simultaneousTestImages < 1) {
    reject(path, "simultaneousTestImages", config.simultaneousTestImages,
           "at least 1 test image per batch is needed when psoStages is above 0");
  }
  // A camera sees less than a half space; its focal length comes from the tangent of half the field.
  const std::pair<const char*, float> fieldsOfView[] = {{"camera1FOV", config.camera1FOV},
                                                        {"camera2FOV", config.camera2FOV}};
  for (const auto& [setting, degrees] : fieldsOfView) {
    if (!(degrees > 0.0f && degrees < 180.0f)) {
      reject(path, setting, degrees, "a field of view must lie between 0 and 180 degrees (both excluded)");
    }
  }
  for (int axis = 0; axis < 3 && config.initialEyeRadii.total() == 3; ++axis) {
    const float radius = config.initialEyeRadii.at<float>(axis);
    if (!(radius > 0.0f)) {
      reject(path, std::string("initialEyeRadii ") + "ABC"[axis], radius, "an eye radius must be greater than 0");
    }
  }
  if (!(config.lensToCorneaDistRefImg > 0.0f)) {
    reject(path, "lensToCorneaDistRefImg", config.lensToCorneaDistRefImg, "it must be greater than 0");
  }
  // The hemisphere sampling steps by angleStep; a step of 0 or less (or NaN) would never end.
  if (!(config.angleStep > 0.0f)) {
    reject(path, "angleStep", config.angleStep, "it must be greater than 0");
  }
  if (config.swarms < 1) reject(path, "swarms", config.swarms, "at least 1 swarm run is needed");
  checkStageCount(config.psoStages, path);
  for (int stage = 0; stage < config.psoStages; ++stage) {
    const std::string k = std::to_string(stage + 1);
    if (config.psoGenerations[stage] < 0) {
      reject(path, "psoGenerations" + k, config.psoGenerations[stage], "a stage runs 0 or more generations");
    }
    if (config.psoParticles[stage] < 1) {
      reject(path, "psoParticles" + k, config.psoParticles[stage], "a stage needs at least 1 particle");
    }
  }
  // The objective keeps this fraction of the correspondences: none would leave nothing to score.
  const std::string searchProblem = searchOptions(config).validate();
  if (!searchProblem.empty()) reject(path, "objFuncPercentage", config.objFuncPercentage, searchProblem);
}

void checkStageCount(int psoStages, const std::string& path) {
  if (psoStages > kMaxPsoStages) {
    reject(path, "psoStages", psoStages,
           "at most " + std::to_string(kMaxPsoStages) + " stages are supported");
  }
}

}  // namespace veldor
