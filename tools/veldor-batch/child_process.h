#pragma once
// Starting programs by argument vector (no shell sees any word of a manifest), with their output in
// a log file, and waiting for them with a time limit and a way out for Ctrl-C.

#include <sys/types.h>

#include <optional>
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
/// input from /dev/null. The program is sent SIGTERM when this process ends, however it ends, so that
/// no registration outlives the batch that started it. Returns its process id. Throws InputError
/// naming the program when it cannot be started (the log says why when exec fails).
pid_t startProcess(const std::vector<std::string>& argv, const std::string& workingFolder,
                   const std::vector<std::string>& environment, const std::string& logPath);

/// A started program being watched: its time limit and whether it was asked to end.
struct WatchedProcess {
  pid_t pid = -1;
  double started = 0.0;       // steady-clock seconds
  double terminatedAt = -1.0;  // when SIGTERM was sent; -1 while it was not
  bool timedOut = false;
  bool stopped = false;
};

/// Returns the process `pid` watched from now.
WatchedProcess watchProcess(pid_t pid);

/// Returns how the watched process ended, or nothing while it runs. Sends SIGTERM when a stop is
/// requested, and SIGKILL 10 s after any SIGTERM.
std::optional<ProcessEnd> pollProcess(WatchedProcess& process);

/// Sends the watched process SIGTERM (once), noting whether its time limit ended it.
void terminateProcess(WatchedProcess& process, bool timedOut);

/// Returns the seconds since the watched process started.
double secondsSinceStart(const WatchedProcess& process);

/// Waits for process `pid` to end. After `timeoutSeconds` (<= 0: no limit), or when a stop is
/// requested, it is sent SIGTERM and, 10 s later, SIGKILL. Returns how it ended.
ProcessEnd waitForProcess(pid_t pid, double timeoutSeconds);

/// Runs argv[0] (a path, or a name looked up in PATH) with argv and returns its exit status and its
/// standard output and error together; status 127 with a message when it cannot be found or started,
/// 124 when it did not end within `timeoutSeconds`. Nothing is written outside the temporary folder.
std::pair<int, std::string> programOutput(std::vector<std::string> argv, double timeoutSeconds);

/// Returns the program `name` itself when it holds a '/', else its first match in PATH ("" when none).
std::string findProgram(const std::string& name);

/// Returns the exit status of a wait status: the exit code, or 128 + the signal number.
int exitStatusOf(int waitStatus);

/// Makes SIGINT and SIGTERM request a stop instead of ending the program at once.
void installStopHandlers();

/// Returns the signal that requested a stop, 0 when none did.
int stopSignal();

}  // namespace veldor::batch
