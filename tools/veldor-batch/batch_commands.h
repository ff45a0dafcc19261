#pragma once
// The command line of veldor-batch: plan, run, submit, status, report, calibrate, and the pair step the
// other verbs start.

#include <ostream>
#include <string>

namespace veldor::batch {

/// Returns the usage text of veldor-batch.
std::string batchUsage();

/// Runs the verb of argv[1] with its options. Returns the exit status: 0 when it succeeded (for
/// run and report: every pair is ok), 1 for bad input (the message names the file, line or option),
/// 2 when a pair is not registered, failed or was not run, 3 (run and report) when every pair has a
/// result and some are doubtful, 128 + the signal when stopped; calibrate returns 2 when a camera got no
/// lens. Messages go to `out` and `errors`.
int runBatchCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& errors);

}  // namespace veldor::batch
