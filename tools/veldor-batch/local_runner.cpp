/*
 * Runs a plan's tasks on this machine as child processes of this same program, started with the
 * step command, at most `workers` at a time. It tracks each pair by watching that pair's row.csv.
 * The pairs vector holds each pair's state, the queue holds tasks still to start, and the running
 * map ties each child's pid to its task. Each loop pass handles a stop signal, fills free worker
 * slots, reaps ended children without blocking, rereads rows and then prints progress. The plan
 * lock is a local object that lives until runLocally returns.
 */
#include "tools/veldor-batch/local_runner.h"

#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-batch/plan_lock.h"
#include "tools/veldor-batch/step_environment.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace veldor::batch {

namespace {

// Where a pair stands in this run.
enum class PairState { Pending, Running, Ok, Doubtful, Failed, Interrupted };

struct PairProgress {
  PairState state = PairState::Pending;
  std::string rowText;  // the row file as it was when its task started (to see a new one)
  bool finishedHere = false;
  double seconds = 0.0;  // its own time, when it finished here
};

std::string clock(double seconds);
std::string readText(const std::string& path);
PairState stateOfRow(const PairRow& row, const std::string& planFolder);
PairState currentState(const std::string& planFolder, const PlannedPair& pair, PairRow* row);

}  // namespace

// Integer share of the cores, at least 1: 8 cores and 3 workers give 2 each, 2 cores and 4 workers
// give 1 each, and a count of 0 cores also gives 1.
int threadsPerWorker(int cores, int workers) { return std::max(1, cores / std::max(1, workers)); }

std::string lastLines(const std::string& path, int count) {
  std::ifstream file(path);
  std::deque<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    lines.push_back(line);
    // Only the last `count` lines are kept while the whole file is read. Each is returned indented
    // by four spaces with its own line end.
    if (static_cast<int>(lines.size()) > count) lines.pop_front();
  }
  std::string text;
  for (const std::string& kept : lines) text += "    " + kept + "\n";
  return text;
}

int runLocally(const std::string& planFolder, const RunOptions& options, std::ostream& out) {
  const Plan plan = readPlan(planFolder);
  const PlanLock lock(planFolder);
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  std::vector<PairProgress> pairs(plan.pairs.size());
  std::deque<int> queue;
  int okAtStart = 0;
  // Tasks are numbered from 1, and byTask is indexed by that number. A pair already done, as
  // pairDone counts it given the retried statuses, keeps its row's state. Any other pair is reset
  // to Pending and queues its task, so a task runs when any one of its pairs is not done.
  for (int task = 1; task <= plan.tasks; ++task) {
    bool pending = false;
    for (std::size_t k : byTask[task]) {
      pairs[k].state = currentState(planFolder, plan.pairs[k], nullptr);
      if (pairDone(planFolder, plan.pairs[k].entry.id, options.retried)) {
        okAtStart += pairs[k].state == PairState::Ok ? 1 : 0;
      } else {
        pending = true;
        pairs[k].state = PairState::Pending;
      }
    }
    if (pending) queue.push_back(task);
  }
  const auto count = [&](PairState state) {
    return static_cast<int>(std::count_if(pairs.begin(), pairs.end(), [&](const PairProgress& p) { return p.state == state; }));
  };
  const int total = static_cast<int>(plan.pairs.size());
  const int workers = std::max(1, options.workers);
  const int threads = options.threadsPerWorker > 0
                          ? options.threadsPerWorker
                          : threadsPerWorker(static_cast<int>(std::thread::hardware_concurrency()), workers);
  const int finishedAtStart = total - count(PairState::Pending);
  out << total << " pair(s) in " << plan.tasks << " task(s); " << finishedAtStart << " done already, "
      << queue.size() << " task(s) to run with " << workers << " worker(s) of " << threads << " thread(s)\n"
      << std::flush;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto lastLine = start;
  std::string lastCounts;
  std::map<pid_t, int> running;            // step process id -> task
  std::map<int, std::string> stepProblems;  // task -> why its step ended without registering
  int stop = 0;
  // Returns whether any pair changed, which lets the loop skip its pause. A row counts as new when
  // the text of row.csv differs from the snapshot taken when the task started.
  const auto refresh = [&](int task, bool ended) {
    // A pair of a running task has finished once its row is new; a pair whose step has ended without
    // a new row for it was not run.
    bool changed = false;
    for (std::size_t k : byTask[task]) {
      PairProgress& progress = pairs[k];
      if (progress.state != PairState::Running) continue;
      const bool fresh = readText(pairFolder(planFolder, plan.pairs[k].entry.id) + "/row.csv") != progress.rowText;
      if (!fresh) {
        if (ended) progress.state = PairState::Pending;
        continue;
      }
      PairRow row;
      progress.state = currentState(planFolder, plan.pairs[k], &row);
      // A new row that cannot be read leaves the pair Pending and out of the time estimate. Only
      // pairs finished in this run feed the estimate.
      progress.finishedHere = progress.state != PairState::Pending;
      progress.seconds = row.seconds;
      changed = true;
    }
    return changed;
  };
  while (!queue.empty() || !running.empty()) {
    // On the first stop signal, each running step gets SIGTERM and no further task starts. The
    // loop still runs until every child is reaped, so rows they wrote are counted.
    if (stop == 0 && stopSignal() != 0) {
      stop = stopSignal();
      for (const auto& [pid, task] : running) kill(pid, SIGTERM);
      queue.clear();
    }
    while (stop == 0 && !queue.empty() && static_cast<int>(running.size()) < workers) {
      const int task = queue.front();
      queue.pop_front();
      for (std::size_t k : byTask[task]) {
        if (pairs[k].state != PairState::Pending) continue;
        pairs[k].state = PairState::Running;
        // The snapshot is taken before the step starts, so any row the step writes later reads as
        // new.
        pairs[k].rowText = readText(pairFolder(planFolder, plan.pairs[k].entry.id) + "/row.csv");
      }
      std::vector<std::string> argv{options.self, "step", "--plan", planFolder, "--task", std::to_string(task),
                                    "--threads", std::to_string(threads), "--timeout",
                                    std::to_string(options.timeoutPerPair), "--veldor", options.veldor};
      std::string retried;
      for (const std::string& status : options.retried) retried += (retried.empty() ? "" : ",") + status;
      if (!retried.empty()) argv.insert(argv.end(), {"--retry", retried});
      running[startProcess(argv, "", stepEnvironment(), taskFolder(planFolder, task) + "/step.log")] = task;
    }
    bool changed = false;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (waitpid(it->first, &status, WNOHANG) == it->first) {
        if (exitStatusOf(status) == 1) {
          const std::string log = lastLines(taskFolder(planFolder, it->second) + "/step.log", 1);
          // The last line of the step log becomes the task's reason. substr drops the four-space
          // indent and trailing line end that lastLines adds, so "    no images\n" gives "no
          // images".
          stepProblems[it->second] = log.empty() ? "the step ended with exit status 1" : log.substr(4, log.size() - 5);
        }
        // Rows are read once more after the exit and before erase. A row written just before the
        // end is still seen, and pairs without one return to Pending.
        refresh(it->second, true);
        changed = true;
        it = running.erase(it);
      } else {
        changed = refresh(it->second, false) || changed;
        ++it;
      }
    }
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    const int ok = count(PairState::Ok), doubtful = count(PairState::Doubtful), failed = count(PairState::Failed),
              inFlight = count(PairState::Running), left = count(PairState::Pending) + count(PairState::Interrupted);
    std::ostringstream counts;
    counts << "pairs: " << ok << " ok, " << doubtful << " doubtful, " << failed << " failed, " << inFlight
           << " running, " << left << " left";
    // A line when the counts change, and at least every progressSeconds while work runs.
    if (counts.str() != lastCounts ||
        std::chrono::duration<double>(now - lastLine).count() >= options.progressSeconds) {
      lastLine = now;
      lastCounts = counts.str();
      out << counts.str() << "; elapsed " << clock(elapsed);
      double seconds = 0.0;
      int measured = 0;
      for (const PairProgress& progress : pairs)
        if (progress.finishedHere && progress.seconds > 0.0) {
          seconds += progress.seconds;
          ++measured;
        }
      // The mean time of pairs finished here is multiplied by the pairs still to do and spread
      // over the workers they can keep busy. For example, 3 pairs taking 300 s in all, with 10 to
      // do on 4 workers, give 100 × 10 / 4 = 250 s, printed as 00:04:10.
      if (measured > 0 && inFlight + left > 0)
        out << ", about " << clock(seconds / measured * (inFlight + left) / std::min(workers, inFlight + left))
            << " left (" << std::to_string(static_cast<int>(seconds / measured + 0.5)) << " s per pair)";
      out << "\n" << std::flush;
    }
    // Pause 50 ms only when this pass saw no change, so a burst of finishing pairs is handled
    // without waiting.
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::string failures;
  int notOk = 0, notFinished = 0;
  for (std::size_t k = 0; k < plan.pairs.size(); ++k) {
    const PlannedPair& pair = plan.pairs[k];
    if (pairs[k].state == PairState::Ok) continue;
    ++notOk;
    PairRow row;
    bool hasRow = false;
    try {
      hasRow = readPairRow(planFolder, pair.entry.id, row);
    } catch (const std::exception&) {
    }
    const auto problem = stepProblems.find(pair.task);
    // A pair with no row, or still Pending, is reported as not run with its task's step problem,
    // if any, and counted as not finished.
    if (pairs[k].state == PairState::Pending || !hasRow) {
      ++notFinished;
      failures += "  " + pair.entry.id + ": not run" +
                  (problem != stepProblems.end() ? " (" + problem->second + ")" : std::string()) + "\n";
      continue;
    }
    // A doubtful pair did finish; failed and interrupted ones count as not finished.
    if (pairs[k].state != PairState::Doubtful) ++notFinished;
    failures += "  " + pair.entry.id + ": " + row.status + ", exit status " + std::to_string(row.exitStatus) +
                (row.reason.empty() ? "" : ": " + row.reason) + "\n    log " + planFolder + "/" + row.log + "\n";
    if (!isFinishedStatus(row.status)) failures += lastLines(planFolder + "/" + row.log, 5);
  }
  if (!failures.empty()) out << "Pairs not ok:\n" << failures;
  out << std::flush;
  // A stop outranks the other results: SIGINT (2) returns 130. Otherwise the result is 0 when all
  // pairs are ok, 3 when the only ones not ok are doubtful, and 2 in every other case.
  if (stop != 0) {
    out << "stopped by signal " << stop << "; run again to go on\n" << std::flush;
    return 128 + stop;
  }
  if (notOk == 0) return 0;
  return notFinished == 0 ? 3 : 2;
}

namespace {

std::string clock(double seconds) {
  // Rounded to whole seconds, and hours do not wrap: 3725.4 s gives 01:02:05, and 90000 s gives
  // 25:00:00.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // A missing file reads as "", the same as the snapshot of a pair that had no row yet.
  text << file.rdbuf();
  return text.str();
}

PairState stateOfRow(const PairRow& row, const std::string& planFolder) {
  if (row.status == "interrupted") return PairState::Interrupted;
  // Checked in order: interrupted comes first. Then any status that is not a finished one, or a
  // pair that pairDone does not count, is Failed. Of the rest, only ok and doubtful have their own
  // states.
  if (!isFinishedStatus(row.status) || !pairDone(planFolder, row.id)) return PairState::Failed;
  if (row.status == "ok") return PairState::Ok;
  return row.status == "doubtful" ? PairState::Doubtful : PairState::Failed;
}

// How the pair stands by its row: Pending when it has none (or a damaged one).
PairState currentState(const std::string& planFolder, const PlannedPair& pair, PairRow* row) {
  PairRow read;
  try {
    if (!readPairRow(planFolder, pair.entry.id, read)) return PairState::Pending;
  } catch (const std::exception&) {
    return PairState::Pending;
  }
  if (row) *row = read;
  return stateOfRow(read, planFolder);
}

}  // namespace

}  // namespace veldor::batch
