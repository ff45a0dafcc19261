#pragma once
// Registering a planned batch on this machine: N concurrent pair steps, each with its share of the
// cores, a progress line, and resumption (pairs already done are not run again).

#include <ostream>
#include <string>

namespace veldor::batch {

/// How the batch runs here.
struct RunOptions {
  int workers = 1;                // concurrent steps
  int threadsPerWorker = 0;       // OMP_NUM_THREADS of each; 0: the cores divided among the workers
  double timeoutPerPair = 3600;   // seconds (<= 0: no limit)
  std::string veldor;             // the veldor program
  std::string self;               // this program, which runs the steps
};

/// Returns the OMP_NUM_THREADS each of `workers` steps gets on `cores` cores: at least 1, and
/// never more in total than the cores when there are as many cores as workers.
int threadsPerWorker(int cores, int workers);

/// Runs every task of the plan in `planFolder` that has a pair not done yet, `workers` at a time,
/// printing a progress line after each task and at the end the failed pairs with their exit status
/// and the last lines of their logs. Returns 0 when every pair is done, 2 when one is not, 128 + the
/// signal when a stop was requested (running steps are stopped; what they finished is kept).
int runLocally(const std::string& planFolder, const RunOptions& options, std::ostream& out);

/// Returns the last `count` lines of the file at `path` ("" when it cannot be read).
std::string lastLines(const std::string& path, int count);

}  // namespace veldor::batch
