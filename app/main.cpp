// Entry point: chooses the configuration file, prints the banners, runs the registration and maps
// failures to the exit status.

#include "app/banners.h"
#include "app/command_line.h"
#include "app/process_priority.h"
#include "app/registration_app.h"

#include <exception>
#include <iostream>
#include <memory>

// Asks hybrid-graphics drivers to run this process on the discrete NVIDIA GPU.
extern "C" {
__attribute__((visibility("default"), used)) int NvOptimusEnablementCuda = 1;
}

int main(int argc, char** argv) {
  const std::string configPath = veldor::chooseConfigPath(argc, argv);
  try {
    veldor::printStartBanner(std::cout);
    auto app = std::make_unique<veldor::RegistrationApp>(configPath);
    veldor::lowerProcessPriority();
    app->runRegistration();
    app.reset();
    veldor::printClosingBanner(std::cout);
  } catch (const std::exception& error) {
    std::cout << error.what() << std::endl;
    return 1;
  }
  return 0;
}
