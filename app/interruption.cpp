#include "app/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace veldor {

namespace {

// The handler may only use async-signal-safe calls: the messages are prepared beforehand, and the
// run's state is a lock-free atomic that the handler and the run each claim with one exchange, so that
// a run is either interrupted or complete, never both (any thread may receive the signal).
constexpr int kRunning = 0, kInterrupted = 1, kComplete = 2;
char g_interruptMessage[2][4096];
std::atomic<int> g_state{kRunning};
std::atomic<bool> g_handlersInstalled{false};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free state");

void prepareMessages(const std::string& folder) {
  const int signals[2] = {SIGINT, SIGTERM};
  for (int k = 0; k < 2; ++k) {
    const std::string text = interruptionMessage(signals[k], folder);
    const std::size_t length = std::min(text.size(), sizeof g_interruptMessage[k] - 1);
    std::memcpy(g_interruptMessage[k], text.data(), length);
    g_interruptMessage[k][length] = '\0';
  }
}

extern "C" void onInterruption(int signalNumber) {
  if (g_state.exchange(kInterrupted) == kComplete) {
    g_state.store(kComplete);  // the run has completed: the signal comes too late to stop it
    return;
  }
  const char* message = g_interruptMessage[signalNumber == SIGINT ? 0 : 1];
  const ssize_t ignored = write(STDOUT_FILENO, message, std::strlen(message));
  (void)ignored;
  _exit(128 + signalNumber);
}

sigset_t interruptionSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::string interruptionMessage(int signalNumber, const std::string& folder) {
  std::string text = std::string("\n --(!) The run was interrupted (") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM") +
                     ") and stopped before its end";
  if (!folder.empty()) text += "; " + folder + " is incomplete (it has no execution_time.txt)";
  return text + "\n";
}

void installInterruptionHandlers() {
  prepareMessages("");
  struct sigaction action {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  g_handlersInstalled.store(true);
}

void noteRunFolder(const std::string& folder) {
  // The messages are not read half-written: the signals wait while they change.
  const sigset_t set = interruptionSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  prepareMessages(folder);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void holdInterruptions() {
  if (!g_handlersInstalled.load()) return;
  if (g_state.exchange(kComplete) == kInterrupted) {
    for (;;) pause();  // another thread is ending the process for the signal
  }
}

}  // namespace veldor
