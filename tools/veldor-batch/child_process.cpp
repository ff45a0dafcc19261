#include "tools/veldor-batch/child_process.h"

#include "geometry/input_error.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace veldor::batch {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;  // set by the signal handler only

void requestStop(int signal) { g_stopSignal = signal; }

}  // namespace

pid_t startProcess(const std::vector<std::string>& argv, const std::string& workingFolder,
                   const std::vector<std::string>& environment, const std::string& logPath) {
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> names;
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

  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw InputError(writeErrorMessage(logPath) + ": " + std::strerror(errno));
  const pid_t pid = fork();
  if (pid < 0) {
    close(log);
    throw InputError("cannot start " + argv[0] + ": " + std::strerror(errno));
  }
  if (pid == 0) {
    const int input = open("/dev/null", O_RDONLY);
    if (input >= 0) dup2(input, 0);
    dup2(log, 1);
    dup2(log, 2);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
      const char message[] = "cannot enter the working folder\n";
      (void)!write(2, message, sizeof message - 1);
      _exit(127);
    }
    execve(args[0], args.data(), env.data());
    const char message[] = "cannot run the program: exec failed\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  close(log);
  return pid;
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 255;
}

ProcessEnd waitForProcess(pid_t pid, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ProcessEnd end;
  bool terminated = false;
  Clock::time_point terminatedAt;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      end.status = done == pid ? exitStatusOf(status) : 255;
      break;
    }
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (!terminated && ((timeoutSeconds > 0.0 && elapsed > timeoutSeconds) || g_stopSignal != 0)) {
      end.timedOut = g_stopSignal == 0;
      end.stopped = g_stopSignal != 0;
      kill(pid, SIGTERM);
      terminated = true;
      terminatedAt = now;
    } else if (terminated && now - terminatedAt > std::chrono::seconds(10)) {
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return end;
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
