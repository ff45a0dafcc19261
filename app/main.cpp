// Entry point: chooses the configuration file, prints the banners, runs the registration and maps
// the outcome to the exit status: 0 when every test image was registered and every output written,
// 1 for input that cannot be used (or a library failure), 2 when the run finished without some of its
// results, 3 when it finished with every result but some doubtful, 128 + the signal number after SIGINT
// or SIGTERM.

#include "app/banners.h"
#include "app/command_line.h"
#include "app/interruption.h"
#include "app/process_priority.h"
#include "app/registration_app.h"

#include <exception>
#include <iostream>
#include <memory>
#include <new>

// Asks hybrid-graphics drivers to run this process on the discrete NVIDIA GPU.
extern "C" {
__attribute__((visibility("default"), used)) int NvOptimusEnablementCuda = 1;
}

int main(int argc, char** argv) {
  veldor::installInterruptionHandlers();
  const std::string configPath = veldor::chooseConfigPath(argc, argv);
  try {
    veldor::printStartBanner(std::cout);
    auto app = std::make_unique<veldor::RegistrationApp>(configPath);
    veldor::lowerProcessPriority();
    const veldor::RunSummary summary = app->runRegistration();
    app.reset();
    veldor::printClosingBanner(std::cout);
    if (!summary.complete()) {
      std::cout << veldor::incompleteRunMessage(summary) << std::endl;
      return summary.exitStatus();
    }
  } catch (const std::bad_alloc&) {
    std::cout << "Could not run the configuration " << configPath << ": there is not enough memory." << std::endl;
    return 1;
  } catch (const std::exception& error) {
    std::cout << error.what() << std::endl;
    return 1;
  }
  return 0;
}
