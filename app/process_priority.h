#pragma once
// Running below normal priority, so a long registration leaves the desktop responsive.

namespace veldor {

/// Niceness of a process running below normal priority.
constexpr int kBelowNormalNiceness = 10;

/// Lowers the priority of the current process to kBelowNormalNiceness (never raises it when it
/// already runs lower). Failures are ignored: the run goes on at whatever priority it has.
void lowerProcessPriority();

}  // namespace veldor
