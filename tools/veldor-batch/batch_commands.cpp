/*
 * Command-line front end of veldor-batch. runBatchCommand takes the verb from argv[1] and hands
 * the remaining words to one command function. That function parses its own option names with
 * parseArguments, checks them, fills the option struct of its stage and calls plan writing, local
 * running, task steps, Slurm submission, reporting, calibration or status. Shared helpers resolve
 * the --plan folder and the veldor program, and read bounded integers and non-negative times. Any
 * exception becomes exit status 1 with the verb named in the message.
 */
#include "tools/veldor-batch/batch_commands.h"

#include "io/lens_file.h"
#include "geometry/input_error.h"
#include "tools/common/cli_arguments.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/batch_report.h"
#include "tools/veldor-batch/batch_status.h"
#include "tools/veldor-batch/benchmark_layout.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/local_runner.h"
#include "tools/veldor-batch/pair_step.h"
#include "tools/veldor-batch/plan_calibration.h"
#include "tools/veldor-batch/slurm_cluster.h"
#include "tools/veldor-batch/slurm_submit.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// Absolute and lexically normalised: "a/../b" becomes "<cwd>/b". Symlinks are not resolved, and
// the path need not exist.
std::string absolutePath(const std::string& path) { return fs::absolute(path).lexically_normal().string(); }

// The plan folder of --plan, absolute and without a trailing '/'.
std::string planOption(const tools::ParsedArguments& parsed) {
  const std::string given = tools::optionText(parsed, "plan", "");
  if (given.empty()) throw InputError("option --plan DIR is required");
  // A trailing slash leaves the normalised path with an empty filename; parent_path then drops it,
  // so "plan/" becomes "<cwd>/plan".
  fs::path path = fs::absolute(given).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path.string();
}

std::string selfPath() {
  std::error_code error;
  // Reads the Linux /proc/self/exe link to find this executable; where it cannot be read, the
  // failure surfaces as an InputError.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw InputError("cannot find this program's own path (/proc/self/exe)");
  return self.string();
}

// The veldor program: --veldor, else the one built beside this tool, else the first in PATH.
std::string veldorOption(const tools::ParsedArguments& parsed) {
  std::string given = tools::optionText(parsed, "veldor", "");
  if (given.empty()) {
    // Two levels above this executable, then app/veldor: for /b/x/veldor-batch that is
    // /b/app/veldor.
    const fs::path built = fs::path(selfPath()).parent_path().parent_path() / "app" / "veldor";
    if (access(built.c_str(), X_OK) == 0) return built.string();
    const char* path = std::getenv("PATH");
    // An unset PATH is searched as empty, so the search falls straight through to the error.
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
      if (!folder.empty() && access((folder + "/veldor").c_str(), X_OK) == 0) return absolutePath(folder + "/veldor");
    throw InputError("--veldor: no veldor program beside veldor-batch or in PATH; give its path");
  }
  // A given path is made absolute before its executable bit is checked.
  given = absolutePath(given);
  if (access(given.c_str(), X_OK) != 0) throw InputError("--veldor: " + given + " is not an executable program");
  return given;
}

int positive(const tools::ParsedArguments& parsed, const std::string& name, long fallback) {
  // The fallback goes through to_string, so a default takes the same parse and range check as
  // typed text.
  const long value = tools::parseInteger(tools::optionText(parsed, name, std::to_string(fallback)), "--" + name);
  // Accepts 1 to 1000000; a value above the cap gets the same "1 or more" message.
  if (value < 1 || value > 1000000) throw InputError("--" + name + ": " + std::to_string(value) + " must be 1 or more");
  return static_cast<int>(value);
}

double seconds(const tools::ParsedArguments& parsed, const std::string& name, double fallback) {
  // to_string(3600.0) gives "3600.000000", which parseReal accepts. Zero is allowed, and NaN is
  // already rejected by parseReal.
  const double value = tools::parseReal(tools::optionText(parsed, name, std::to_string(fallback)), "--" + name);
  if (value < 0) throw InputError("--" + name + ": a time cannot be negative");
  return value;
}

// The finished statuses --retry registers again ("doubtful", "not-registered", comma-separated).
std::vector<std::string> retriedStatuses(const tools::ParsedArguments& parsed) {
  std::vector<std::string> statuses;
  std::istringstream list(tools::optionText(parsed, "retry", ""));
  std::string status;
  while (std::getline(list, status, ',')) {
    // Empty items are skipped, so "doubtful," is accepted and an absent --retry gives an empty
    // list.
    if (status.empty()) continue;
    if (status != "doubtful" && status != "not-registered")
      throw InputError("--retry: '" + status + "' is not doubtful or not-registered (other pairs that are not done "
                       "run again anyway)");
    statuses.push_back(status);
  }
  return statuses;
}

int planCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(
      argc, argv, {"out", "template", "manifest", "layout", "group-limit", "lens"}, {"no-grouping", "ray-traced-outputs"});
  const std::string folder = tools::optionText(parsed, "out", "");
  const std::string templatePath = tools::optionText(parsed, "template", "");
  const std::string manifest = tools::optionText(parsed, "manifest", "");
  const std::string layout = tools::optionText(parsed, "layout", "");
  if (folder.empty()) throw InputError("option --out DIR (the plan folder) is required");
  if (templatePath.empty()) throw InputError("option --template CFG (a veldor configuration) is required");
  // Exactly one source is required: both given and both absent are rejected alike.
  if (manifest.empty() == layout.empty()) throw InputError("give one of --manifest CSV and --layout DIR");
  // The reported time covers reading the template and pairs, grouping, and writing the plan.
  const auto start = std::chrono::steady_clock::now();
  const BatchTemplate batchTemplate = readTemplate(templatePath, tools::hasFlag(parsed, "ray-traced-outputs"));
  std::vector<PairEntry> pairs;
  std::vector<std::string> warnings;
  if (manifest.empty()) {
    LayoutPairs found = scanBenchmarkFolder(layout);
    pairs = found.pairs;
    warnings = found.warnings;
  } else {
    pairs = readManifest(manifest);
  }
  // Pairs are grouped only when the template allows several tests per run and --no-grouping is
  // absent.
  const bool group = !tools::hasFlag(parsed, "no-grouping") && allowsSeveralTests(batchTemplate);
  const Plan plan = groupPairs(pairs, group, positive(parsed, "group-limit", 8));
  const std::string planFolder = absolutePath(folder);
  const std::string lensPath = tools::optionText(parsed, "lens", "");
  std::vector<LensCalibration> lenses;
  if (!lensPath.empty()) {
    // Only solved lenses are kept, and a lens file with none solved is an error rather than an
    // empty list.
    for (const LensCalibration& lens : readLensFile(lensPath))
      if (lens.solved) lenses.push_back(lens);
    if (lenses.empty()) throw InputError(lensPath + " holds no camera's lens");
  }
  writePlan(planFolder, plan, batchTemplate, lenses, lensPath);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Template warnings, layout warnings, notes and lens notes are printed only after the plan has
  // been written.
  for (const std::string& warning : batchTemplate.warnings) out << "template: " << warning << "\n";
  for (const std::string& warning : warnings) out << "warning: " << warning << "\n";
  for (const std::string& note : batchTemplate.notes) out << "note: " << note << "\n";
  for (const LensCalibration& lens : lenses)
    out << "note: the pairs of camera " << lens.camera << " register with its known lens from " << lensPath
        << ": k1 " << lens.lens.k1 << ", k2 " << lens.lens.k2 << "\n";
  out << "Planned " << plan.pairs.size() << " pair(s) in " << plan.tasks << " task(s) in " << planFolder << " ("
      << elapsed << " s)\n";
  return 0;
}

int runCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(
      argc, argv, {"plan", "workers", "threads", "timeout", "veldor", "retry", "progress-seconds"}, {});
  RunOptions options;
  options.workers = positive(parsed, "workers", 1);
  // 0 when --threads is absent, a value the user cannot give because positive() requires at least
  // 1.
  options.threadsPerWorker = parsed.values.count("threads") ? positive(parsed, "threads", 1) : 0;
  options.timeoutPerPair = seconds(parsed, "timeout", 3600);
  // The progress interval is floored at half a second, so --progress-seconds 0 gives 0.5.
  options.progressSeconds = std::max(0.5, seconds(parsed, "progress-seconds", 5));
  options.retried = retriedStatuses(parsed);
  options.veldor = veldorOption(parsed);
  options.self = selfPath();
  // The stop handlers are installed before any work starts, so a signal during the run can be
  // seen.
  installStopHandlers();
  // planOption runs only after the other options have been checked, so a missing --plan is
  // reported last.
  return runLocally(planOption(parsed), options, out);
}

int stepCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed =
      tools::parseArguments(argc, argv, {"plan", "task", "task-list", "line", "threads", "timeout", "veldor", "retry"}, {});
  const std::string planFolder = planOption(parsed);
  StepOptions options;
  options.veldor = veldorOption(parsed);
  options.threads = positive(parsed, "threads", 1);
  options.timeoutPerPair = seconds(parsed, "timeout", 3600);
  options.retried = retriedStatuses(parsed);
  std::vector<int> tasks;
  // --task takes precedence, and --task-list with --line is read only when --task is absent.
  if (parsed.values.count("task")) {
    tasks.push_back(positive(parsed, "task", 1));
  } else {
    const std::string list = tools::optionText(parsed, "task-list", "");
    if (list.empty()) throw InputError("give --task K, or --task-list FILE with --line J");
    // --line is 1-based and defaults to the first line.
    const int wanted = positive(parsed, "line", 1);
    std::ifstream file(list);
    if (!file) throw InputError(readErrorMessage(list));
    std::string text;
    // Only the wanted line is parsed. Its whitespace-separated words are task numbers, and each
    // word must be an integer.
    for (int line = 1; std::getline(file, text); ++line) {
      if (line != wanted) continue;
      std::istringstream words(text);
      std::string word;
      while (words >> word)
        tasks.push_back(static_cast<int>(tools::parseInteger(word, list + " line " + std::to_string(line))));
    }
    // An empty line and a line number past the end of the file both end here.
    if (tasks.empty()) throw InputError(list + ": no line " + std::to_string(wanted));
  }
  installStopHandlers();
  const Plan plan = readPlan(planFolder);
  int worst = 0;
  for (int task : tasks) {
    // The stop signal is checked between tasks, and 128 + signal is returned, the status the usage
    // text gives for a stopped run.
    if (stopSignal() != 0) return 128 + stopSignal();
    const int status = runTask(planFolder, plan, task, options, out);
    // The largest status among the tasks is returned, so tasks ending 0 and 3 give 3.
    worst = std::max(worst, status);
  }
  return worst;
}

int submitCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(
      argc, argv,
      {"plan", "cpus", "mem", "minutes-per-pair", "max-parallel", "max-array", "partition", "veldor", "sbatch", "retry"},
      {"gpu", "dry-run"});
  SubmitOptions options;
  options.cpusPerTask = positive(parsed, "cpus", 2);
  options.memory = tools::optionText(parsed, "mem", "8G");
  // Only sizes that memoryMegabytes turns into a positive number are accepted.
  if (memoryMegabytes(options.memory) <= 0)
    throw InputError("--mem: '" + options.memory + "' is not a memory size such as 8G or 4000M");
  options.retried = retriedStatuses(parsed);
  options.minutesPerPair = positive(parsed, "minutes-per-pair", 30);
  // 0 when --max-parallel is absent, distinct from any value positive() accepts.
  options.maxParallel = parsed.values.count("max-parallel") ? positive(parsed, "max-parallel", 1) : 0;
  options.maxArraySize = positive(parsed, "max-array", 1000);
  options.partition = tools::optionText(parsed, "partition", "");
  // An empty partition passes; any other value must satisfy isSafeName.
  if (!options.partition.empty() && !isSafeName(options.partition))
    throw InputError("--partition: '" + options.partition + "' is not a partition name");
  options.gpu = tools::hasFlag(parsed, "gpu");
  options.dryRun = tools::hasFlag(parsed, "dry-run");
  options.veldor = veldorOption(parsed);
  options.self = selfPath();
  // Defaults to the command name "sbatch".
  options.sbatch = tools::optionText(parsed, "sbatch", "sbatch");
  return submitToSlurm(planOption(parsed), options, out);
}

int reportCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(argc, argv, {"plan"}, {});
  const std::string planFolder = planOption(parsed);
  const auto start = std::chrono::steady_clock::now();
  // The report is gathered, written to the plan folder and then printed; the exit status comes
  // from reportStatus.
  const BatchReport report = gatherReport(planFolder);
  writeReport(planFolder, report);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out << reportText(report) << "Report: " << planFolder << "/report.html (" << elapsed << " s)\n";
  return reportStatus(report);
}

int calibrateCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(argc, argv, {"plan", "out", "failed-median"}, {});
  const std::string planFolder = planOption(parsed);
  // The lens file defaults to lens.txt inside the plan folder.
  const std::string lensPath = absolutePath(tools::optionText(parsed, "out", planFolder + "/lens.txt"));
  CalibrationOptions options;
  options.failedMedianError = tools::parseReal(tools::optionText(parsed, "failed-median", "3"), "--failed-median");
  // !(x > 0) rejects zero and negative values.
  if (!(options.failedMedianError > 0.0)) throw InputError("--failed-median: it must be above 0");
  const std::vector<LensCalibration> calibrations = calibratePlan(planFolder, options);
  // The calibration text is printed before the file is written, so it appears even when writing
  // fails and 1 is returned.
  out << lensFileText(calibrations);
  if (!writeLensFile(calibrations, lensPath)) return 1;
  out << "Lens file: " << lensPath << " (register the pairs with it: veldor-batch plan ... --lens " << lensPath
      << ")\n";
  for (const LensCalibration& calibration : calibrations)
    if (!calibration.solved) return 2;
  return 0;
}

int statusCommand(int argc, const char* const* argv, std::ostream& out) {
  const auto parsed = tools::parseArguments(argc, argv, {"plan"}, {});
  return printBatchStatus(planOption(parsed), out);
}

}  // namespace

// The usage shown on --help, on a missing verb and on an unknown verb; its exit statuses match
// those the commands return.
std::string batchUsage() {
  return "usage: veldor-batch plan --out DIR --template CFG (--manifest CSV | --layout DIR)\n"
         "                         [--group-limit 8] [--no-grouping] [--ray-traced-outputs] [--lens FILE]\n"
         "       veldor-batch run --plan DIR [--workers 1] [--threads T] [--timeout 3600] [--retry STATUSES]\n"
         "                        [--progress-seconds 5] [--veldor PATH]\n"
         "       veldor-batch submit --plan DIR [--cpus 2] [--mem 8G] [--minutes-per-pair 30] [--max-parallel M]\n"
         "                           [--max-array 1000] [--partition P] [--gpu] [--retry STATUSES] [--dry-run]\n"
         "                           [--veldor PATH]\n"
         "       veldor-batch status --plan DIR\n"
         "       veldor-batch report --plan DIR\n"
         "       veldor-batch calibrate --plan DIR [--out DIR/lens.txt] [--failed-median 3]\n"
         "       veldor-batch step --plan DIR (--task K | --task-list FILE --line J) [--threads 1] [--timeout S]\n"
         "  A manifest is a CSV file: a header line names the columns pair_id, reference_image, test_image,\n"
         "  control_points, class, mask (both images), reference_mask, test_mask, fov (degrees), camera (the\n"
         "  device: pairs of one camera share a lens; one camera for the whole data set without it); without one a\n"
         "  line is pair_id,reference_image,test_image[,control_points][,class][,mask][,fov]. Relative paths\n"
         "  are relative to the manifest's folder. --layout reads the benchmark's root (Images/ with\n"
         "  <Class><NN>_1.<ext> (reference) and _2 (test), Ground Truth/ with control_points_<Class><NN>_1_2.txt,\n"
         "  Masks/) or a flat folder of those files. run and submit register only the pairs not done yet\n"
         "  (--retry doubtful,not-registered registers those again); report writes DIR/report.html.\n"
         "  calibrate fits one lens per camera jointly over the plan's pairs with a result (their run folders;\n"
         "  pairs without one, failed registrations and pairs that disagree with the others are left out and\n"
         "  named) and writes a lens file; plan --lens FILE registers every pair with its camera's lens.\n"
         "  Exit status: 0 every pair ok, 3 every pair has a result and some are doubtful, 2 a pair is not\n"
         "  registered, failed or not run, 1 bad input, 128 + signal when stopped.\n";
}

int runBatchCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& errors) {
  // With no verb, the usage goes to errors and the status is 1; with --help or -h, it goes to out
  // and the status is 0.
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    (argc < 2 ? errors : out) << batchUsage();
    return argc < 2 ? 1 : 0;
  }
  const std::string verb = argv[1];
  try {
    // argv + 1 makes the verb the argv[0] that parseArguments skips, so each command sees only its
    // own options.
    if (verb == "plan") return planCommand(argc - 1, argv + 1, out);
    if (verb == "run") return runCommand(argc - 1, argv + 1, out);
    if (verb == "step") return stepCommand(argc - 1, argv + 1, out);
    if (verb == "submit") return submitCommand(argc - 1, argv + 1, out);
    if (verb == "report") return reportCommand(argc - 1, argv + 1, out);
    if (verb == "status") return statusCommand(argc - 1, argv + 1, out);
    if (verb == "calibrate") return calibrateCommand(argc - 1, argv + 1, out);
    errors << "veldor-batch: unknown verb '" << verb << "'\n" << batchUsage();
    return 1;
  } catch (const InputError& error) {
    errors << "veldor-batch " << verb << ": " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    errors << "veldor-batch " << verb << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace veldor::batch
