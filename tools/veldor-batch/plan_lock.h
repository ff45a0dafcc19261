#pragma once
// The lock by which one `run` at a time holds a plan folder: an exclusive lock on <plan>/.run.lock
// that the run's steps and their veldor runs inherit, so that the plan stays held until the last of
// them has ended, even when the run itself was killed. The file names the process that took it.

#include <string>

namespace veldor::batch {

/// Holds the plan in `planFolder` while it lives.
class PlanLock {
 public:
  /// Takes the lock at once. Throws InputError naming the plan and the process that holds it (its
  /// id, command and start time, and whether it still runs) when another run has it.
  explicit PlanLock(const std::string& planFolder);
  ~PlanLock();
  PlanLock(const PlanLock&) = delete;
  PlanLock& operator=(const PlanLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace veldor::batch
