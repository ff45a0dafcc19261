/*
 * Prints a plan's progress without changing it. Each task's lock file is tested, and pairs of a
 * locked task that have no finished result count as being registered. Other pairs are tallied by
 * their row status, with unreadable or absent rows as not run and finished rows lacking their
 * result as failed. A run lock holder and the jobs of the latest Slurm submission are reported
 * after that.
 */
#include "tools/veldor-batch/batch_status.h"

#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-batch/slurm_cluster.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// Whether a process holds the lock file at `path` now (it cannot be shared).
bool isLocked(const std::string& path) {
  // A missing lock file counts as unlocked. Any failure of the non-blocking shared flock is read
  // as the file being locked, and closing the descriptor releases the probe's own lock.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0;
  close(fd);
  return locked;
}

// The latest submission folder under <plan>/slurm ("" when none) and its jobs (kind, id).
std::string latestSubmission(const std::string& planFolder, std::vector<std::pair<std::string, std::string>>& jobs) {
  std::string latest;
  std::error_code error;
  // Scans submission-1, submission-2 and so on up to the first gap, so the latest is the last
  // folder of that unbroken run.
  for (int n = 1; fs::exists(planFolder + "/slurm/submission-" + std::to_string(n), error); ++n)
    latest = planFolder + "/slurm/submission-" + std::to_string(n);
  std::ifstream file(latest + "/jobs.txt");
  std::string kind, id;
  while (file >> kind >> id) jobs.emplace_back(kind, id);
  return latest;
}

}  // namespace

int printBatchStatus(const std::string& planFolder, std::ostream& out) {
  const Plan plan = readPlan(planFolder);
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  std::map<std::string, int> statuses;
  int running = 0, runningTasks = 0;
  for (int task = 1; task <= plan.tasks; ++task) {
    const bool busy = isLocked(taskFolder(planFolder, task) + "/.lock");
    runningTasks += busy ? 1 : 0;
    for (std::size_t k : byTask[task]) {
      const std::string& id = plan.pairs[k].entry.id;
      PairRow row;
      bool hasRow = false;
      try {
        // A malformed row is treated like no row, so its pair counts as not run.
        hasRow = readPairRow(planFolder, id, row);
      } catch (const std::exception&) {
      }
      const bool done = hasRow && pairDone(planFolder, id);
      if (busy && !done) {
        ++running;
        continue;
      }
      // A finished status whose run folder does not hold the result counts as failed, the same way
      // gatherReport does.
      ++statuses[!hasRow ? "not run" : (isFinishedStatus(row.status) && !done) ? "failed" : row.status];
    }
  }
  out << planFolder << ": " << plan.pairs.size() << " pair(s) in " << plan.tasks << " task(s)\n";
  out << "pairs:";
  // Counts print in this fixed order, and a status outside this list is counted but not printed.
  for (const char* status : {"ok", "doubtful", "not-registered", "bad-input", "failed", "crashed", "timeout",
                             "interrupted", "not run"})
    if (statuses.count(status)) out << " " << statuses[status] << " " << status << ",";
  out << " " << running << " being registered (" << runningTasks << " task(s))\n";
  if (isLocked(planFolder + "/.run.lock")) {
    std::ifstream file(planFolder + "/.run.lock");
    std::string holder;
    // The first line of the run lock file names the holding process and its start.
    std::getline(file, holder);
    out << "a veldor-batch run holds the plan (process and start: " << holder << ")\n";
  }
  std::vector<std::pair<std::string, std::string>> jobs;
  const std::string submission = latestSubmission(planFolder, jobs);
  if (submission.empty()) return 0;
  out << "latest Slurm submission: " << submission << "\n";
  if (jobs.empty()) out << "  not submitted (no jobs.txt)\n";
  for (const auto& [kind, id] : jobs) {
    std::string why;
    // An empty result means the queue could not be asked and `why` says why. An empty map means
    // the job is no longer queued.
    const auto states = queuedStates({id}, why);
    out << "  " << kind << " job " << id << ": ";
    if (!states) {
      out << "the queue cannot be asked: " << why << "\n";
    } else if (states->empty()) {
      out << "not queued any more\n";
    } else {
      std::string listed;
      for (const auto& [state, count] : *states)
        listed += (listed.empty() ? "" : ", ") + std::to_string(count) + " " + state;
      out << listed << "\n";
    }
  }
  // The status is printed whatever the pairs' states; only readPlan's InputError ends the verb
  // early.
  return 0;
}

}  // namespace veldor::batch
