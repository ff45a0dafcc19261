#include "tools/veldor-batch/local_runner.h"

#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace veldor::batch {

namespace {

std::string clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// Where a pair stands: not run yet (or interrupted before its row), done, or run and not done.
enum class PairState { Pending, Done, Failed };

PairState stateOf(const std::string& planFolder, const PlannedPair& pair) {
  if (pairDone(planFolder, pair.entry.id)) return PairState::Done;
  PairRow row;
  try {
    return readPairRow(planFolder, pair.entry.id, row) ? PairState::Failed : PairState::Pending;
  } catch (const std::exception&) {
    return PairState::Failed;  // a damaged row
  }
}

}  // namespace

int threadsPerWorker(int cores, int workers) { return std::max(1, cores / std::max(1, workers)); }

std::string lastLines(const std::string& path, int count) {
  std::ifstream file(path);
  std::deque<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    lines.push_back(line);
    if (static_cast<int>(lines.size()) > count) lines.pop_front();
  }
  std::string text;
  for (const std::string& kept : lines) text += "    " + kept + "\n";
  return text;
}

int runLocally(const std::string& planFolder, const RunOptions& options, std::ostream& out) {
  const Plan plan = readPlan(planFolder);
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  std::vector<PairState> states(plan.pairs.size());
  std::deque<int> queue;
  for (int task = 1; task <= plan.tasks; ++task) {
    bool pending = false;
    for (std::size_t k : byTask[task]) {
      states[k] = stateOf(planFolder, plan.pairs[k]);
      pending = pending || states[k] != PairState::Done;
    }
    if (pending) queue.push_back(task);
  }
  auto count = [&](PairState state) { return static_cast<int>(std::count(states.begin(), states.end(), state)); };
  const int total = static_cast<int>(plan.pairs.size());
  const int threads = options.threadsPerWorker > 0
                          ? options.threadsPerWorker
                          : threadsPerWorker(static_cast<int>(std::thread::hardware_concurrency()), options.workers);
  const int doneAtStart = count(PairState::Done);
  out << plan.pairs.size() << " pair(s) in " << plan.tasks << " task(s); " << doneAtStart << " done already, "
      << queue.size() << " task(s) to run with " << options.workers << " worker(s) of " << threads << " thread(s)\n";

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::map<pid_t, int> running;  // process id -> task
  int stop = 0;
  while (!queue.empty() || !running.empty()) {
    if (stop == 0 && stopSignal() != 0) {
      stop = stopSignal();
      for (const auto& [pid, task] : running) kill(pid, SIGTERM);
      queue.clear();
    }
    while (stop == 0 && !queue.empty() && static_cast<int>(running.size()) < std::max(1, options.workers)) {
      const int task = queue.front();
      queue.pop_front();
      const std::vector<std::string> argv{options.self, "step", "--plan", planFolder, "--task", std::to_string(task),
                                          "--threads", std::to_string(threads), "--timeout",
                                          std::to_string(options.timeoutPerPair), "--veldor", options.veldor};
      running[startProcess(argv, "", {}, taskFolder(planFolder, task) + "/step.log")] = task;
    }
    bool ended = false;
    for (auto it = running.begin(); it != running.end();) {
      int status = 0;
      if (waitpid(it->first, &status, WNOHANG) == it->first) {
        for (std::size_t k : byTask[it->second]) states[k] = stateOf(planFolder, plan.pairs[k]);
        it = running.erase(it);
        ended = true;
      } else {
        ++it;
      }
    }
    if (ended) {
      const int done = count(PairState::Done), failed = count(PairState::Failed);
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const int finishedHere = done + failed - doneAtStart;
      const int left = total - done - failed;
      out << "pairs: " << done << " done, " << failed << " failed, " << left << " left; elapsed " << clock(elapsed);
      if (finishedHere > 0 && left > 0) out << ", about " << clock(elapsed / finishedHere * left) << " left";
      out << "\n" << std::flush;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool allDone = true;
  std::string failures;
  for (std::size_t k = 0; k < plan.pairs.size(); ++k) {
    const PlannedPair& pair = plan.pairs[k];
    if (states[k] == PairState::Done) continue;
    allDone = false;
    PairRow row;
    bool hasRow = false;
    try {
      hasRow = readPairRow(planFolder, pair.entry.id, row);
    } catch (const std::exception&) {
    }
    if (!hasRow) {
      failures += "  " + pair.entry.id + ": not run\n";
      continue;
    }
    failures += "  " + pair.entry.id + ": " + row.status + ", exit status " + std::to_string(row.exitStatus) +
                ", log " + planFolder + "/" + row.log + "\n" + lastLines(planFolder + "/" + row.log, 5);
  }
  if (!failures.empty()) out << "Pairs not done:\n" << failures;
  if (stop != 0) {
    out << "stopped by signal " << stop << "; run again to go on\n";
    return 128 + stop;
  }
  return allDone ? 0 : 2;
}

}  // namespace veldor::batch
