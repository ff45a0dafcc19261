#pragma once
// The per-pair step: one task of a plan registered by one veldor run, then each pair's result row
// and checkerboards written, so that the report only gathers rows. The local runner and every Slurm
// array task run this same step.

#include "tools/veldor-batch/batch_plan.h"

#include <ostream>
#include <string>

namespace veldor::batch {

/// How a step runs veldor.
struct StepOptions {
  std::string veldor;             // the veldor program (a path)
  int threads = 1;                // OMP_NUM_THREADS of the run
  double timeoutPerPair = 3600;   // seconds a pair may take (<= 0: no limit)
};

/// Width of the checkerboard thumbnails in the report, pixels.
constexpr int kThumbnailWidth = 256;

/// Runs task `task` of the plan in `planFolder`: registers the pairs of the task that are not done
/// (all in one veldor run, the reference loaded once), writes every such pair's row and a link to
/// the run's log (pairs/<id>/veldor.log), and for each registered pair its checkerboard
/// (pairs/<id>/checkerboard.jpg) and thumbnail. Pairs already done
/// are neither run nor rewritten. Returns 0 when every pair of the task is done, 2 when one is not,
/// 128 + the signal when a stop was requested. Throws InputError when the task does not exist or
/// another step holds it.
int runTask(const std::string& planFolder, const Plan& plan, int task, const StepOptions& options, std::ostream& out);

}  // namespace veldor::batch
