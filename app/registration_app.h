#pragma once
// The application object: the configuration of one process and the run it drives.

#include "app/registration_run.h"
#include "io/run_config.h"

#include <iostream>
#include <string>

namespace veldor {

/// One per process. Construction reads, echoes and checks the configuration and detects the CUDA
/// devices; runRegistration() then registers every test image the configuration names.
struct RegistrationApp {
  /// Reads `configPath` into `config` (echo to `out`), rejects an unusable configuration and sets
  /// cudaAvailable. Throws InputError for an unreadable file or a rejected setting.
  explicit RegistrationApp(std::string configPath, std::ostream& out = std::cout);

  /// Registers the configured test images against the reference image and writes the results, the
  /// swarms scored on the CUDA device when there is one; returns what the run could not do (see
  /// runRegistrationWith).
  RunSummary runRegistration();

  std::string configPath;
  RunConfig config;
  bool cudaAvailable = false;  // a CUDA device was found
};

}  // namespace veldor
