/*
 * Binds one configuration file to one run: construction loads and checks it and detects CUDA, then
 * runRegistration passes it on.
 */
#include "app/registration_app.h"

#include "app/config_check.h"
#include "io/config_reader.h"
#include "app/cuda_detection.h"

#include <utility>

namespace veldor {

// Reading precedes validation, and CUDA detection comes last.
RegistrationApp::RegistrationApp(std::string path, std::ostream& out) : configPath(std::move(path)) {
  readConfiguration(configPath, config, out);
  validateConfiguration(config, configPath);
  cudaAvailable = detectCudaDevices(out);
}

RunSummary RegistrationApp::runRegistration() {
  PsoSettings settings;
  // Only the scoring backend departs from the default settings.
  if (cudaAvailable) settings.backend = ScoringBackend::CudaDevice;
  return runRegistrationWith(config, configPath, settings);
}

}  // namespace veldor
