#pragma once
// Which configuration file the command line names.

#include <string>

namespace veldor {

/// Returns the configuration path: "config.cfg" with no argument, the argument itself with exactly
/// one (an empty argument gives an empty path), and an empty path with two or more, so that the
/// reader reports the file as unreadable.
std::string chooseConfigPath(int argc, const char* const* argv);

}  // namespace veldor
