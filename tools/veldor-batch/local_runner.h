#pragma once
// Registering a planned batch on this machine: N concurrent pair steps, each with its share of the
// cores, a progress line every few seconds, and resumption (pairs already done are not run again).
// One run at a time holds a plan: a second one refuses at once and names the process that holds it.

#include <ostream>
#include <string>
#include <vector>

namespace veldor::batch {

/// How the batch runs here.
struct RunOptions {
  int workers = 1;                   // concurrent steps
  int threadsPerWorker = 0;          // OMP_NUM_THREADS of each; 0: the cores divided among the workers
  double timeoutPerPair = 3600;      // seconds (<= 0: no limit)
  double progressSeconds = 5;        // seconds between progress lines while work runs
  std::vector<std::string> retried;  // finished statuses registered again
  std::string veldor;                // the veldor program
  std::string self;                  // this program, which runs the steps
};

/// Returns the OMP_NUM_THREADS each of `workers` steps gets on `cores` cores: at least 1, and
/// never more in total than the cores when there are as many cores as workers.
int threadsPerWorker(int cores, int workers);

/// Runs every task of the plan in `planFolder` that has a pair not done yet, `workers` at a time. A
/// progress line (pairs done, doubtful, failed, running, left; elapsed time and an estimate from the
/// finished pairs' own times) is printed when a pair finishes and at least every
/// options.progressSeconds while work runs; at the end the pairs that are not ok with their status,
/// reason and log. Returns 0 when every pair is ok, 3 when every pair finished and some are doubtful,
/// 2 when one did not finish or was not registered, 128 + the signal when a stop was requested
/// (running steps are stopped; what they finished is kept). Throws InputError naming the process
/// when another run holds the plan.
int runLocally(const std::string& planFolder, const RunOptions& options, std::ostream& out);

/// Returns the last `count` lines of the file at `path` ("" when it cannot be read).
std::string lastLines(const std::string& path, int count);

}  // namespace veldor::batch
