#pragma once
// What a Slurm cluster says about itself, asked through its client programs: whether its controller
// answers, the cores and memory of a partition's largest node, and the state of submitted jobs.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veldor::batch {

/// The largest node of a partition: its cores and memory (MB).
struct PartitionLimits {
  std::string partition;  // the name asked for, or the default partition's
  int cores = 0;
  long memoryMb = 0;
};

/// Returns "" when Slurm's controller answers (scontrol ping), else what is wrong and how to point the
/// clients at the cluster (SLURM_CONF).
std::string slurmReachability();

/// Returns the limits of `partition` ("" for the cluster's default partition) from `sinfo` lines
/// "<partition> <cores> <memory MB>" (one per node; the default partition's name ends in '*', a
/// number may end in '+'). Nothing when the partition is not among them.
std::optional<PartitionLimits> partitionLimits(const std::string& sinfoLines, const std::string& partition);

/// Returns the limits of `partition` on the cluster (sinfo), or nothing with `why` saying why.
std::optional<PartitionLimits> queryPartitionLimits(const std::string& partition, std::string& why);

/// Returns a memory size of sbatch's --mem ("6G", "4000M", "4000" megabytes, K and T too) in MB; -1
/// when it is not one.
long memoryMegabytes(const std::string& text);

/// Returns the number of array elements (or jobs) of each state ("PENDING", "RUNNING", ...) that
/// squeue lists for the jobs `jobIds`; nothing with `why` saying why when squeue cannot tell.
std::optional<std::map<std::string, int>> queuedStates(const std::vector<std::string>& jobIds, std::string& why);

}  // namespace veldor::batch
