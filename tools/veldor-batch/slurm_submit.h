#pragma once
// Registering a planned batch on a Slurm cluster: a job array whose elements run the pair step on
// the plan's unfinished tasks, and a job that gathers the report once the array has ended.

#include <ostream>
#include <string>
#include <vector>

namespace veldor::batch {

/// What the jobs ask of the cluster and which programs they run.
struct SubmitOptions {
  int cpusPerTask = 2;
  std::string memory = "8G";       // per array element (sbatch --mem)
  int minutesPerPair = 30;         // the element's time limit is this times its pairs
  int maxParallel = 0;             // array elements running at once (0: no limit)
  int maxArraySize = 1000;         // elements per array; more tasks share elements
  bool gpu = false;                // ask for one GPU per element (a build with the CUDA module)
  std::string partition;           // "" for the cluster's default
  std::string veldor;
  std::string self;
  std::string sbatch = "sbatch";   // the sbatch program (looked up in PATH when it has no '/')
  bool dryRun = false;             // write the scripts only (the cluster is not asked)
  std::vector<std::string> retried;  // finished statuses registered again
};

/// Returns `text` as one shell word in single quotes (a quote inside becomes '\'').
std::string shellQuoted(const std::string& text);

/// Returns the array elements' task lists: element j (from 1) gets tasks[j-1], tasks[j-1+size], ...
/// with size = min(maxArraySize, tasks).
std::vector<std::vector<int>> arrayElements(const std::vector<int>& tasks, int maxArraySize);

/// Returns the batch script of the array: #SBATCH lines for cores, memory, time and GPU, then the
/// pair step for the element's line of `taskListPath`, every path quoted.
std::string arrayScript(const std::string& planFolder, const std::string& taskListPath, int pairsPerElement,
                        const SubmitOptions& options);

/// Returns the batch script of the report job.
std::string reportScript(const std::string& planFolder, const SubmitOptions& options);

/// Throws InputError saying what is wrong when the cluster cannot take the submission: sbatch is
/// missing, the controller does not answer (SLURM_CONF), the partition is unknown, or its largest node
/// has fewer cores or less memory than one element asks for (it would stay pending forever).
void checkCluster(const SubmitOptions& options);

/// Writes the scripts and task list of a new submission under <plan>/slurm/ and, unless it is a dry
/// run, submits the array and the dependent report job with sbatch. Only tasks with a pair not done
/// are submitted. The cluster is checked (checkCluster) before anything is written; when sbatch
/// refuses the array, the submission's folder is removed again. Returns 0 after submitting (or when
/// nothing is left to run), 1 when sbatch failed.
int submitToSlurm(const std::string& planFolder, const SubmitOptions& options, std::ostream& out);

}  // namespace veldor::batch
