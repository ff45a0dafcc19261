/*
 * Turns a plan folder into a Slurm submission. It picks the tasks that still have a pair not done
 * and, unless this is a dry run, checks the cluster. It spreads the tasks over array elements and
 * writes tasks.txt, array.sh and report.sh into a fresh numbered submission folder. It then
 * submits the array, and after it a report job that depends on the array's job id, so the order is
 * fixed. Each element finds its line of tasks.txt through SLURM_ARRAY_TASK_ID.
 */
#include "tools/veldor-batch/slurm_submit.h"

#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-batch/slurm_cluster.h"
#include "tools/veldor-batch/step_environment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

void writeText(const std::string& path, const std::string& text, bool executable) {
  std::ofstream file(path);
  file << text;
  file.close();
  // The stream state is checked after close, so an error while flushing is reported too. Execute
  // bits are added only after a successful write.
  if (!file) throw InputError(writeErrorMessage(path));
  if (executable) fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

// Runs sbatch with `args`; returns the job id it prints (--parsable), "" when it failed.
std::string sbatch(const SubmitOptions& options, std::vector<std::string> args, const std::string& logPath,
                   std::ostream& out) {
  const std::string program = findProgram(options.sbatch);
  if (program.empty()) {
    out << "cannot submit: " << options.sbatch << " is not in PATH (is this a Slurm login node?)\n";
    return "";
  }
  // --parsable makes sbatch print just the job id. It goes before the caller's arguments.
  args.insert(args.begin(), {program, "--parsable"});
  std::error_code error;
  // Clears the log of an earlier call, so old output is never read as this call's.
  fs::remove(logPath, error);
  const ProcessEnd end = waitForProcess(startProcess(args, "", {}, logPath), 120);
  std::ifstream log(logPath);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  if (end.status != 0) {
    out << "sbatch failed (exit status " << end.status << "):\n" << text;
    return "";
  }
  std::istringstream lines(text);
  std::string line, id;
  // Keeps the last all-digit field before ';'. For example, "4242;main" gives "4242", and lines
  // such as warnings are skipped.
  while (std::getline(lines, line)) {  // the last line holds "<job id>[;<cluster>]"
    const std::string candidate = line.substr(0, line.find(';'));
    if (!candidate.empty() && candidate.find_first_not_of("0123456789") == std::string::npos) id = candidate;
  }
  if (id.empty()) out << "sbatch printed no job id:\n" << text;
  return id;
}

}  // namespace

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  // For example, it's becomes 'it'\''s': close the quote, add an escaped quote, reopen.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::vector<int>> arrayElements(const std::vector<int>& tasks, int maxArraySize) {
  // At least one element even when maxArraySize is 0 or less. Tasks are dealt round-robin: 7 tasks
  // with a maximum of 3 give {t1,t4,t7}, {t2,t5} and {t3,t6}. An empty task list gives no
  // elements.
  const std::size_t size = std::min<std::size_t>(tasks.size(), static_cast<std::size_t>(std::max(1, maxArraySize)));
  std::vector<std::vector<int>> elements(size);
  for (std::size_t k = 0; k < tasks.size(); ++k) elements[k % size].push_back(tasks[k]);
  return elements;
}

std::string arrayScript(const std::string& planFolder, const std::string& taskListPath, int pairsPerElement,
                        const SubmitOptions& options) {
  // The time limit in minutes is minutesPerPair times the element's pairs, at least 1: 30 × 6 =
  // 180.
  const int minutes = std::max(1, options.minutesPerPair * std::max(1, pairsPerElement));
  std::ostringstream script;
  script << "#!/bin/bash\n"
         << "# veldor-batch: one element of the array registers the plan tasks on its line of the task list.\n"
         << "#SBATCH --job-name=veldor-batch\n"
         << "#SBATCH --cpus-per-task=" << options.cpusPerTask << "\n"
         << "#SBATCH --mem=" << options.memory << "\n"
         << "#SBATCH --time=" << minutes << "\n";
  if (options.gpu) script << "#SBATCH --gres=gpu:1\n";
  if (!options.partition.empty()) script << "#SBATCH --partition=" << options.partition << "\n";
  script << "set -euo pipefail\n"
         << "export OMP_NUM_THREADS=\"${SLURM_CPUS_PER_TASK:-" << options.cpusPerTask << "}\"\n"
         << "export OMP_WAIT_POLICY=passive\n"
         << stepEnvironmentScript()
         << "exec " << shellQuoted(options.self) << " step --plan " << shellQuoted(planFolder) << " --task-list "
         << shellQuoted(taskListPath) << " --line \"$SLURM_ARRAY_TASK_ID\" --threads \"$OMP_NUM_THREADS\""
         << " --timeout " << options.minutesPerPair * 60 << " --veldor " << shellQuoted(options.veldor);
  if (!options.retried.empty()) {
    std::string list;
    for (const std::string& status : options.retried) list += (list.empty() ? "" : ",") + status;
    script << " --retry " << shellQuoted(list);
  }
  script << "\n";
  return script.str();
}

// The report job asks for small fixed resources, uses the same partition and needs no GPU.
std::string reportScript(const std::string& planFolder, const SubmitOptions& options) {
  std::ostringstream script;
  script << "#!/bin/bash\n"
         << "# veldor-batch: gathers the report once the array has ended.\n"
         << "#SBATCH --job-name=veldor-batch-report\n"
         << "#SBATCH --cpus-per-task=1\n"
         << "#SBATCH --mem=2G\n"
         << "#SBATCH --time=30\n";
  if (!options.partition.empty()) script << "#SBATCH --partition=" << options.partition << "\n";
  script << "set -euo pipefail\n"
         << "exec " << shellQuoted(options.self) << " report --plan " << shellQuoted(planFolder) << "\n";
  return script.str();
}

void checkCluster(const SubmitOptions& options) {
  if (findProgram(options.sbatch).empty())
    throw InputError("cannot submit: " + options.sbatch + " is not in PATH (is this a Slurm login node?)");
  const std::string unreachable = slurmReachability();
  if (!unreachable.empty()) throw InputError("cannot submit: " + unreachable);
  std::string why;
  const std::optional<PartitionLimits> limits = queryPartitionLimits(options.partition, why);
  if (!limits) throw InputError("cannot submit: " + why);
  const std::string partition = "partition " + limits->partition;
  if (options.cpusPerTask > limits->cores)
    throw InputError("--cpus " + std::to_string(options.cpusPerTask) + ": the largest node of " + partition +
                     " has " + std::to_string(limits->cores) + " core(s); no element could ever start");
  const long memory = memoryMegabytes(options.memory);
  // An unparsable --mem (-1) never exceeds the limit, and a node memory of 0 skips the check.
  if (limits->memoryMb > 0 && memory > limits->memoryMb)
    throw InputError("--mem " + options.memory + ": the largest node of " + partition + " has " +
                     std::to_string(limits->memoryMb) + " MB; no element could ever start");
}

int submitToSlurm(const std::string& planFolder, const SubmitOptions& options, std::ostream& out) {
  const Plan plan = readPlan(planFolder);
  std::vector<int> tasks;
  // Starts at 1 so the element time below never drops to zero pairs.
  int largestTask = 1;
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  for (int task = 1; task <= plan.tasks; ++task) {
    const std::vector<std::size_t>& pairs = byTask[task];
    largestTask = std::max(largestTask, static_cast<int>(pairs.size()));
    // A task is submitted when any of its pairs is not done, as judged by pairDone with the
    // retried statuses.
    if (std::any_of(pairs.begin(), pairs.end(),
                    [&](std::size_t k) { return !pairDone(planFolder, plan.pairs[k].entry.id, options.retried); }))
      tasks.push_back(task);
  }
  if (tasks.empty()) {
    out << "every pair is done; nothing to submit (veldor-batch report gathers the report)\n";
    return 0;
  }
  // What can never run is refused before anything is written.
  if (!options.dryRun) checkCluster(options);
  const std::vector<std::vector<int>> elements = arrayElements(tasks, options.maxArraySize);
  const std::string folder = planFolder + "/slurm";
  std::error_code error;
  fs::create_directories(folder, error);
  int submission = 1;
  while (fs::exists(folder + "/submission-" + std::to_string(submission), error)) ++submission;
  const std::string here = folder + "/submission-" + std::to_string(submission);
  fs::create_directories(here, error);
  if (error) throw InputError(writeErrorMessage(here) + ": " + error.message());
  std::ostringstream list;
  // Line j of tasks.txt holds element j's task numbers, separated by spaces.
  for (const std::vector<int>& element : elements) {
    for (std::size_t k = 0; k < element.size(); ++k) list << (k ? " " : "") << element[k];
    list << "\n";
  }
  writeText(here + "/tasks.txt", list.str(), false);
  // Pairs per element = largest task's pairs × ceil(tasks / elements). For example, 7 tasks in 3
  // elements with at most 2 pairs each give 2 × 3 = 6, which is 180 minutes at 30 per pair.
  const int perElement = largestTask * static_cast<int>((tasks.size() + elements.size() - 1) / elements.size());
  writeText(here + "/array.sh", arrayScript(planFolder, here + "/tasks.txt", perElement, options), true);
  writeText(here + "/report.sh", reportScript(planFolder, options), true);
  std::string array = "1-" + std::to_string(elements.size());
  // For example, "1-3%2" runs at most 2 of the 3 elements at once.
  if (options.maxParallel > 0) array += "%" + std::to_string(options.maxParallel);
  out << "submission " << submission << ": " << tasks.size() << " task(s) in an array of " << elements.size()
      << " element(s), scripts in " << here << "\n";
  if (options.dryRun) {
    out << "dry run: not submitted (sbatch --array=" << array << " " << here << "/array.sh)\n";
    return 0;
  }
  // %a puts each element's output in its own file. --chdir runs the jobs from the plan folder.
  const std::string arrayJob = sbatch(options, {"--array=" + array, "--chdir=" + planFolder,
                                                "--output=" + here + "/element-%a.out", here + "/array.sh"},
                                      here + "/sbatch-array.out", out);
  if (arrayJob.empty()) {
    fs::remove_all(here, error);  // nothing was submitted: no submission folder is left behind
    out << "nothing was submitted; " << here << " was removed\n";
    return 1;
  }
  // afterany starts the report once every element has ended, whether it succeeded or failed.
  const std::string reportJob = sbatch(options, {"--dependency=afterany:" + arrayJob, "--chdir=" + planFolder,
                                                 "--output=" + here + "/report.out", here + "/report.sh"},
                                       here + "/sbatch-report.out", out);
  // Here the array stays submitted and jobs.txt is not written.
  if (reportJob.empty()) return 1;
  writeText(here + "/jobs.txt", "array " + arrayJob + "\nreport " + reportJob + "\n", false);
  out << "submitted array job " << arrayJob << " and report job " << reportJob << " (runs when the array ends)\n";
  return 0;
}

}  // namespace veldor::batch
