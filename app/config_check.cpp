#include "app/config_check.h"

#include "geometry/input_error.h"

#include <sstream>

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
  checkStageCount(config.psoStages, path);
  for (int stage = 0; stage < config.psoStages; ++stage) {
    if (config.psoParticles[stage] < 1) {
      reject(path, "psoParticles" + std::to_string(stage + 1), config.psoParticles[stage],
             "a stage needs at least 1 particle");
    }
  }
  // The hemisphere sampling steps by angleStep; a step of 0 or less (or NaN) would never end.
  if (!(config.angleStep > 0.0f)) {
    reject(path, "angleStep", config.angleStep, "it must be greater than 0");
  }
  if (config.psoStages > 0 && config.simultaneousTestImages < 1) {
    reject(path, "simultaneousTestImages", config.simultaneousTestImages,
           "at least 1 test image per batch is needed when psoStages is above 0");
  }
}

void checkStageCount(int psoStages, const std::string& path) {
  if (psoStages > kMaxPsoStages) {
    reject(path, "psoStages", psoStages,
           "at most " + std::to_string(kMaxPsoStages) + " stages are supported");
  }
}

}  // namespace veldor
