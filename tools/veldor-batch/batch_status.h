#pragma once
// Where a plan stands, for a batch running here or on a cluster: its pairs by status from their rows,
// the tasks a step is registering now (their locks), the run that holds the plan, and the jobs of its
// latest Slurm submission as squeue lists them.

#include <ostream>
#include <string>

namespace veldor::batch {

/// Prints the status of the plan in `planFolder` to `out`. Returns 0. Throws InputError for a folder
/// without a plan.
int printBatchStatus(const std::string& planFolder, std::ostream& out);

}  // namespace veldor::batch
