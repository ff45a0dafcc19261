#pragma once
// The time stamp that names each run's output folder.

#include <ctime>
#include <string>

namespace veldor {

/// Returns the local time of `when` as "%Y-%m-%d %H.%M.%S" (e.g. "2017-06-30 14.05.09").
std::string makeTimestamp(std::time_t when);

/// Returns the current local time in the same form.
std::string makeTimestamp();

}  // namespace veldor
