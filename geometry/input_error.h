#pragma once
// The one error type for bad outside input (configuration, point files, images, masks, folders).

#include <stdexcept>
#include <string>

namespace veldor {

/// Raised when a file or setting from outside cannot be used. `what()` is the complete message for
/// the user, naming the file or setting and what is wrong; the entry point prints it and exits with 1.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Returns the message for a file that cannot be read: " --(!) Error reading " + path.
inline std::string readErrorMessage(const std::string& path) { return " --(!) Error reading " + path; }

/// Returns the message for a file that cannot be written: " --(!) Error writing " + path.
inline std::string writeErrorMessage(const std::string& path) { return " --(!) Error writing " + path; }

}  // namespace veldor
