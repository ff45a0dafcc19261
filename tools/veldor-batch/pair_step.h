#pragma once
// The per-pair step: the pairs of one task of a plan that are not done, registered by one veldor run
// (the reference loaded once), each pair's result row and pictures written as soon as veldor has
// finished it, so that the report only gathers rows. The local runner and every Slurm array element
// run this same step.

#include "tools/veldor-batch/batch_plan.h"

#include <ostream>
#include <string>
#include <vector>

namespace veldor::batch {

/// How a step runs veldor.
struct StepOptions {
  std::string veldor;                // the veldor program (a path)
  int threads = 1;                   // OMP_NUM_THREADS of the run
  double timeoutPerPair = 3600;      // seconds a pair may take (<= 0: no limit)
  std::vector<std::string> retried;  // finished statuses registered again (doubtful, not-registered)
};

/// Runs task `task` of the plan in `planFolder`. Each attempt links the pairs it registers into its
/// own folder (tasks/<task>/attempt-<n>/) and runs veldor there, its output in attempt-<n>.log. A
/// pair's status follows veldor's verdict for it (ok, doubtful, not-registered), never the presence
/// of files; its row holds the verdict's evidence, the lens coefficients, the control-point errors
/// (pairs with truth) and its own time (from the moment its verdict appeared). A pair veldor refused
/// (exit status 1, the message naming its files), crashed on or ran out of time on is marked so, in
/// the user's file names, and the other pairs of the task run again without it. Pairs done already
/// are neither run nor rewritten. Returns 0 when every pair of the task is done, 2 when one is not,
/// 128 + the signal when a stop was requested. Throws InputError when the task does not exist or
/// another step holds it.
int runTask(const std::string& planFolder, const Plan& plan, int task, const StepOptions& options, std::ostream& out);

/// Returns the attempt folder a running or last attempt of task folder `work` uses ("" when none).
std::string latestAttemptFolder(const std::string& work);

/// Returns `message` (veldor's, from an attempt registering `pairs` as test images 1, 2, ...) with
/// the attempt's link names (./img<i>.<ext>, mask_<i>.png, control_points_img0_<i>.txt, "test image
/// <i>") written as the user's files and pairs.
std::string inUserNames(const std::string& message, const std::vector<PlannedPair>& pairs,
                        const std::string& extension);

/// Returns the test images (1, 2, ...) a message of veldor names, and 0 for the reference image.
std::vector<int> namedImages(const std::string& message, const std::string& extension);

}  // namespace veldor::batch
