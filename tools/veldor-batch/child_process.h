#pragma once
// Starting programs by argument vector (no shell sees any word of a manifest), with their output in
// a log file, and waiting for them with a time limit and a way out for Ctrl-C.

#include <sys/types.h>

#include <string>
#include <vector>

namespace veldor::batch {

/// How a program ended: its exit status (128 + signal number when a signal ended it), whether the
/// time limit or a stop request ended it, and its wall time in seconds.
struct ProcessEnd {
  int status = 0;
  bool timedOut = false;
  bool stopped = false;
  double seconds = 0.0;
};

/// Starts argv[0] (a path) with argv in `workingFolder` ("" keeps ours), with the NAME=VALUE entries
/// of `environment` added to ours, its standard output and error appended to `logPath`, standard
/// input from /dev/null. Returns its process id. Throws InputError naming the program when it
/// cannot be started (the log says why when exec fails).
pid_t startProcess(const std::vector<std::string>& argv, const std::string& workingFolder,
                   const std::vector<std::string>& environment, const std::string& logPath);

/// Waits for process `pid` to end. After `timeoutSeconds` (<= 0: no limit), or when a stop is
/// requested, it is sent SIGTERM and, 10 s later, SIGKILL. Returns how it ended.
ProcessEnd waitForProcess(pid_t pid, double timeoutSeconds);

/// Returns the exit status of a wait status: the exit code, or 128 + the signal number.
int exitStatusOf(int waitStatus);

/// Makes SIGINT and SIGTERM request a stop instead of ending the program at once.
void installStopHandlers();

/// Returns the signal that requested a stop, 0 when none did.
int stopSignal();

}  // namespace veldor::batch
