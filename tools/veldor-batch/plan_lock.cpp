/*
 * Holds a plan folder by taking an exclusive flock on <plan>/.run.lock and keeping the descriptor
 * open while the PlanLock lives. The descriptor is opened without close-on-exec, so children
 * inherit it. Under flock the lock lasts until every inherited copy is closed. Once the lock is
 * held, the file is overwritten with this process's id and local start time. When the lock is
 * busy, holderOf reads that line back to describe the holder.
 */
#include "tools/veldor-batch/plan_lock.h"

#include "geometry/input_error.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace veldor::batch {

namespace {

// "process 1234 (veldor-batch run, started 2026-01-02 03:04:05)" from the lock file's line.
std::string holderOf(const std::string& path) {
  std::ifstream file(path);
  long pid = 0;
  std::string started;
  // An empty or unreadable file leaves pid at 0, which gives the generic holder text.
  file >> pid;
  std::getline(file >> std::ws, started);
  if (pid <= 0) return "another veldor-batch run";
  std::string holder = "process " + std::to_string(pid) + " (veldor-batch run" +
                       (started.empty() ? "" : ", started " + started) + ")";
  // Signal 0 only tests for the process. ESRCH means the writer is gone, so inherited descriptors
  // of its children still hold the lock.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
    holder += ", which has ended while its registrations are still stopping; try again in a few seconds";
  else
    holder += "; wait for it to end, or stop it with kill " + std::to_string(pid);
  return holder;
}

}  // namespace

PlanLock::PlanLock(const std::string& planFolder) {
  const std::string path = planFolder + "/.run.lock";
  // Not closed on exec: the steps and their veldor runs hold it too.
  m_fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (m_fd < 0) throw InputError(writeErrorMessage(path) + ": " + std::strerror(errno));
  // A moment's grace: `status` looks at the lock briefly.
  bool locked = false;
  // Up to five non-blocking tries, 100 ms apart, so the wait is about half a second at most.
  for (int k = 0; k < 5 && !(locked = flock(m_fd, LOCK_EX | LOCK_NB) == 0); ++k) usleep(100000);
  if (!locked) {
    close(m_fd);
    m_fd = -1;
    throw InputError(planFolder + " is being registered by " + holderOf(path));
  }
  char started[32];
  const std::time_t now = std::time(nullptr);
  std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  const std::string text = std::to_string(getpid()) + " " + started + "\n";
  // Truncating first keeps a shorter line from leaving the tail of the previous holder's longer
  // line. pwrite writes at offset 0 whatever the file position.
  if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    // errno is saved because close can overwrite it.
    const std::string why = std::strerror(errno);
    close(m_fd);
    m_fd = -1;
    throw InputError(writeErrorMessage(path) + ": " + why);
  }
}

PlanLock::~PlanLock() {
  if (m_fd >= 0) close(m_fd);
}

}  // namespace veldor::batch
