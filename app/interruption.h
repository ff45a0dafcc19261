#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a run at once, with a line saying that the run was interrupted and
// which output folder it leaves incomplete. A run folder is complete exactly when execution_time.txt
// exists, and that file is written last, once the run has been marked complete.

#include <string>

namespace veldor {

/// Installs the SIGINT and SIGTERM handlers: each prints that the run was interrupted (naming the
/// output folder once there is one) and ends the process with status 128 + the signal number.
void installInterruptionHandlers();

/// Names the output folder of the run in the interruption message.
void noteRunFolder(const std::string& folder);

/// Marks the run complete: SIGINT and SIGTERM no longer stop it (a signal that arrived just before
/// ends the process here). Does nothing when the handlers are not installed (a run inside another
/// program).
void holdInterruptions();

/// Returns the message the handler prints for `signalNumber` with `folder` ("" before there is one).
std::string interruptionMessage(int signalNumber, const std::string& folder);

}  // namespace veldor
