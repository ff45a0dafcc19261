/*
 * Picks the configuration file path from how many command-line arguments were given.
 */
#include "app/command_line.h"

namespace veldor {

std::string chooseConfigPath(int argc, const char* const* argv) {
  if (argc <= 1) return "config.cfg";
  if (argc == 2) return argv[1];
  return std::string();
}

}  // namespace veldor
