/*
 * Wraps a tool's main so that a lone --help or -h prints the usage, and so that exceptions from
 * `run` become a message on standard error and exit status 1.
 */
#include "tools/common/tool_main.h"

#include "geometry/input_error.h"

#include <exception>
#include <iostream>

namespace veldor::tools {

int runTool(const std::string& name, const std::string& usage, int argc, char** argv, const std::function<int()>& run) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << usage;
    return 0;
  }
  try {
    return run();
  } catch (const InputError& error) {
    std::cerr << name << ": " << error.what() << "\n" << usage;
    return 1;
  } catch (const std::exception& error) {
    std::cerr << name << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace veldor::tools
