#pragma once
// The frame every helper tool's main runs in: help on request, and errors reported the same way.

#include <functional>
#include <string>

namespace veldor::tools {

/// Runs a tool's command line. A lone --help or -h prints `usage` and returns 0; otherwise returns
/// what `run` returns. An InputError is reported as "<name>: <message>" followed by the usage, any other
/// exception as "<name>: <message>", both on standard error, and 1 is returned.
int runTool(const std::string& name, const std::string& usage, int argc, char** argv, const std::function<int()>& run);

}  // namespace veldor::tools
