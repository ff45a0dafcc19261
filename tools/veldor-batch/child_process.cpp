/*
 * Starts programs, and copies of this program, as children with their output appended to a log,
 * and watches them until they end. startProcess forks and execs a path with a merged environment;
 * startCopy forks and runs a function; both children go through enterChild. A watched child is
 * polled with pollProcess, which sends SIGTERM on a stop request and SIGKILL 10 s after any
 * SIGTERM; waitForProcess repeats this every 20 ms and adds the time limit. installStopHandlers
 * makes SIGINT and SIGTERM set g_stopSignal, which pollProcess reads, so a stop asked of the batch
 * reaches every watched child. programOutput combines findProgram, a temporary log file and
 * waitForProcess.
 */
#include "tools/veldor-batch/child_process.h"

#include "geometry/input_error.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace veldor::batch {

namespace {

// The signal number that asked for a stop, 0 while none has.
volatile std::sig_atomic_t g_stopSignal = 0;  // set by the signal handler only

void requestStop(int signal) { g_stopSignal = signal; }

// In a child just forked from `parent`: it ends with the parent (SIGTERM when the parent ends, or
// already has), reads nothing, writes both output streams to `log`, and takes SIGINT and SIGTERM at
// their defaults. Only async-signal-safe calls.
void enterChild(pid_t parent, int log) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent already ended before prctl, the death signal would never come, so the child
  // exits with 143 (128 + SIGTERM) as though it had been sent.
  if (getppid() != parent) _exit(143);
  const int input = open("/dev/null", O_RDONLY);
  // If /dev/null cannot be opened, standard input stays the inherited one.
  if (input >= 0) dup2(input, 0);
  dup2(log, 1);
  dup2(log, 2);
  // The parent's handlers only set the stop flag; restoring the defaults lets these signals end a
  // copy, which never execs.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace

pid_t startProcess(const std::vector<std::string>& argv, const std::string& workingFolder,
                   const std::vector<std::string>& environment, const std::string& logPath) {
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<char*> args;
  // execve takes char* const[]; the strings stay alive in the child's copy of this memory until
  // exec.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> names;
  // The part before '=' is the name; an entry without '=' is taken whole as the name.
  for (const std::string& entry : environment) names.push_back(entry.substr(0, entry.find('=')));
  std::vector<char*> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    bool replaced = false;
    for (const std::string& name : names)
      if (std::strncmp(*entry, name.c_str(), name.size()) == 0 && (*entry)[name.size()] == '=') replaced = true;
    if (!replaced) env.push_back(*entry);
  }
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  const pid_t parent = getpid();
  // O_CLOEXEC keeps this descriptor from reaching the program; the copies that dup2 makes on 1 and
  // 2 do not carry the flag.
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw InputError(writeErrorMessage(logPath) + ": " + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    close(log);
    throw InputError("cannot start " + argv[0] + ": " + std::strerror(errno));
  }
  if (pid == 0) {
    enterChild(parent, log);
    // Standard error already goes to the log, so the message lands there; 127 is the exit status.
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
      const char message[] = "cannot enter the working folder\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(127);
    }
    // No PATH search: argv[0] must already be a path, which programOutput gets from findProgram.
    execve(args[0], args.data(), env.data());
    const char message[] = "cannot run the program: exec failed\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  // The parent's descriptor is closed; the child keeps its own copies.
  close(log);
  return pid;
}

pid_t startCopy(const std::function<int()>& body, const std::string& logPath) {
  const pid_t parent = getpid();
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw InputError(writeErrorMessage(logPath) + ": " + std::strerror(errno));
  // Text still buffered here would otherwise be written twice, by us and by the copy.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(log);
    throw InputError(std::string("cannot start a copy of this program: ") + std::strerror(errno));
  }
  if (pid != 0) {
    close(log);
    return pid;
  }
  enterChild(parent, log);
  // Output now goes through descriptors 1 and 2, so the log descriptor is no longer needed.
  close(log);
  // The copy starts as a new program would: no stop asked.
  g_stopSignal = 0;
  int status = 1;
  try {
    // A std::exception from the body is printed to the log and the copy exits with 1.
    status = body();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // The parent's static objects and exit handlers are the parent's: the copy leaves without them.
  _exit(status);
}

// A child ended by SIGKILL (9) gives 137; a status that is neither exited nor signalled gives 255.
int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 255;
}

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

WatchedProcess watchProcess(pid_t pid) {
  WatchedProcess process;
  process.pid = pid;
  process.started = now();
  return process;
}

double secondsSinceStart(const WatchedProcess& process) { return now() - process.started; }

void terminateProcess(WatchedProcess& process, bool timedOut) {
  // Only the first call acts, so the first reason and time are kept: a stop request after a
  // timeout leaves timedOut set.
  if (process.terminatedAt >= 0.0) return;
  process.timedOut = timedOut;
  process.stopped = !timedOut;
  kill(process.pid, SIGTERM);
  process.terminatedAt = now();
}

std::optional<ProcessEnd> pollProcess(WatchedProcess& process) {
  int status = 0;
  const pid_t done = waitpid(process.pid, &status, WNOHANG);
  // An error other than EINTR, such as a child already reaped, also ends the watch, with status
  // 255.
  if (done == process.pid || (done < 0 && errno != EINTR)) {
    ProcessEnd end;
    end.status = done == process.pid ? exitStatusOf(status) : 255;
    end.timedOut = process.timedOut;
    end.stopped = process.stopped;
    end.seconds = secondsSinceStart(process);
    return end;
  }
  // Checked on every poll, so a stop reaches the child within one poll.
  if (g_stopSignal != 0) terminateProcess(process, false);
  // Resent on each later poll until the child is reaped.
  if (process.terminatedAt >= 0.0 && now() - process.terminatedAt > 10.0) kill(process.pid, SIGKILL);
  return std::nullopt;
}

ProcessEnd waitForProcess(pid_t pid, double timeoutSeconds) {
  WatchedProcess process = watchProcess(pid);
  for (;;) {
    if (const std::optional<ProcessEnd> end = pollProcess(process)) return *end;
    // The limit is checked after each poll, so an end found in the same poll is returned first.
    if (timeoutSeconds > 0.0 && secondsSinceStart(process) > timeoutSeconds) terminateProcess(process, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry stands for the current folder.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::pair<int, std::string> programOutput(std::vector<std::string> argv, double timeoutSeconds) {
  const std::string program = findProgram(argv.front());
  if (program.empty()) return {127, argv.front() + " is not in PATH"};
  argv.front() = program;
  const char* temporary = std::getenv("TMPDIR");
  std::string path = std::string(temporary && *temporary ? temporary : "/tmp") + "/veldor-batch-XXXXXX";
  // mkstemp replaces the X's in place, so the buffer must be writable.
  const int fd = mkstemp(path.data());
  if (fd < 0) return {127, "cannot make a temporary file to run " + program + ": " + std::strerror(errno)};
  // The child reopens the file by its path in append mode, so this descriptor is not needed.
  close(fd);
  std::pair<int, std::string> result;
  try {
    const ProcessEnd end = waitForProcess(startProcess(argv, "", {}, path), timeoutSeconds);
    // A timed-out program gives 124 whatever status the signal left.
    result.first = end.timedOut ? 124 : end.status;
    std::ifstream file(path);
    result.second.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const InputError& error) {
    result = {127, error.what()};
  }
  unlink(path.c_str());
  return result;
}

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return g_stopSignal; }

}  // namespace veldor::batch
