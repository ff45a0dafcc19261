#include "tools/veldor-batch/pair_step.h"

#include "geometry/input_error.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-eval/eval_plots.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// Holds an exclusive lock on the task folder so that two steps never register the same task.
class TaskLock {
 public:
  explicit TaskLock(const std::string& folder)
      : m_fd(open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd < 0) throw InputError(writeErrorMessage(folder + "/.lock"));
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      close(m_fd);
      throw InputError(folder + ": another step is registering this task now");
    }
  }
  ~TaskLock() { close(m_fd); }
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;

 private:
  int m_fd;
};

std::set<std::string> runFolders(const std::string& outFolder) {
  std::set<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(outFolder, error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) names.insert(it->path().filename().string());
  return names;
}

// The folder this run made under out/ (the newest new one), "" when it made none.
std::string newRunFolder(const std::string& outFolder, const std::set<std::string>& before) {
  std::string newest;
  fs::file_time_type newestTime;
  std::error_code error;
  for (const std::string& name : runFolders(outFolder)) {
    if (before.count(name)) continue;
    const fs::file_time_type time = fs::last_write_time(outFolder + "/" + name, error);
    if (newest.empty() || time > newestTime) {
      newest = name;
      newestTime = time;
    }
  }
  return newest;
}

int attemptNumber(const std::string& work) {
  int attempt = 1;
  std::error_code error;
  while (fs::exists(work + "/attempt-" + std::to_string(attempt) + ".cfg", error)) ++attempt;
  return attempt;
}

// The configuration of this attempt: the task's, registering only test images first..last, with
// its results under the attempt's own folder (so that no attempt can write into another's).
std::string attemptConfiguration(const std::string& work, int first, int last, const std::string& outputFolder) {
  std::ifstream file(work + "/veldor.cfg");
  if (!file) throw InputError(readErrorMessage(work + "/veldor.cfg"));
  std::ostringstream text;
  text << file.rdbuf();
  ConfigWords config = parseConfigWords(text.str(), work + "/veldor.cfg");
  config.words[config_value::kInitialTest] = std::to_string(first);
  config.words[config_value::kFinalTest] = std::to_string(last);
  config.words[config_value::kOutputFolder] = outputFolder;
  std::ostringstream words;
  for (const std::string& word : config.words) words << word << "\n";
  return words.str();
}

std::string statusOf(const ProcessEnd& end, bool outputsPresent) {
  if (end.stopped) return "interrupted";
  if (end.timedOut) return "timeout";
  if ((end.status == 0 || end.status == 2) && outputsPresent) return "ok";
  if (end.status == 1) return "bad-input";
  if (end.status > 128) return "crashed";
  return "failed";
}

void writeImage(const std::string& path, const cv::Mat& image) {
  if (!cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, 90})) throw InputError(writeErrorMessage(path));
}

// Writes the checkerboard of the reference image and the registered image at `projected` into
// `folder` (checkerboard.jpg) with its thumbnail; returns false when an image cannot be read.
bool writeCheckerboards(const std::string& folder, const cv::Mat& reference, const std::string& projected) {
  const cv::Mat image = cv::imread(projected, cv::IMREAD_COLOR);
  if (reference.empty() || image.empty()) return false;
  const cv::Mat board = tools::checkerboard(reference, image, std::max(16, reference.cols / 8));
  cv::Mat thumbnail;
  const double scale = static_cast<double>(kThumbnailWidth) / board.cols;
  cv::resize(board, thumbnail, cv::Size(), scale, scale, cv::INTER_AREA);
  std::error_code error;
  fs::create_directories(folder, error);
  writeImage(folder + "/checkerboard.jpg", board);
  writeImage(folder + "/checkerboard_thumb.jpg", thumbnail);
  return true;
}

// Points <pair folder>/veldor.log at the log of the pair's latest attempt (`target`, relative).
void linkLog(const std::string& folder, const std::string& target) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::remove(folder + "/veldor.log", error);
  fs::create_symlink(target, folder + "/veldor.log", error);
}

}  // namespace

int runTask(const std::string& planFolder, const Plan& plan, int task, const StepOptions& options, std::ostream& out) {
  const std::vector<PlannedPair> pairs = pairsOfTask(plan, task);
  if (pairs.empty())
    throw InputError("task " + std::to_string(task) + " is not in the plan (tasks 1.." + std::to_string(plan.tasks) +
                     ")");
  const std::string work = taskFolder(planFolder, task);
  const TaskLock lock(work);
  std::vector<PlannedPair> pending;
  for (const PlannedPair& pair : pairs)
    if (!pairDone(planFolder, pair.entry.id)) pending.push_back(pair);
  if (pending.empty()) {
    out << "task " << task << ": every pair is done\n";
    return 0;
  }
  // One run registers the test images first..last; pairs done already inside that range are
  // registered again into the new run folder, but keep their rows.
  int first = pending.front().testIndex, last = pending.front().testIndex;
  for (const PlannedPair& pair : pending) {
    first = std::min(first, pair.testIndex);
    last = std::max(last, pair.testIndex);
  }
  const int attempt = attemptNumber(work);
  const std::string attemptName = "attempt-" + std::to_string(attempt);
  const std::string configName = attemptName + ".cfg";
  const std::string logName = attemptName + ".log";
  {
    std::ofstream config(work + "/" + configName);
    config << attemptConfiguration(work, first, last, attemptName);
    if (!config) throw InputError(writeErrorMessage(work + "/" + configName));
  }
  std::error_code error;
  const std::string outFolder = work + "/" + attemptName;
  fs::create_directories(outFolder, error);
  if (error) throw InputError(writeErrorMessage(outFolder) + ": " + error.message());
  const std::set<std::string> before = runFolders(outFolder);
  out << "task " << task << ": registering " << pending.size() << " pair(s) with " << options.threads
      << " thread(s), log " << work << "/" << logName << "\n";
  const pid_t pid = startProcess({options.veldor, configName}, work,
                                 {"OMP_NUM_THREADS=" + std::to_string(options.threads), "OMP_WAIT_POLICY=passive"},
                                 work + "/" + logName);
  const double timeout =
      options.timeoutPerPair > 0 ? options.timeoutPerPair * static_cast<double>(pending.size()) : 0.0;
  const ProcessEnd end = waitForProcess(pid, timeout);

  const std::string runName = newRunFolder(outFolder, before);
  const std::string runFolder = runName.empty() ? "" : outFolder + "/" + runName;
  const bool complete = !runFolder.empty() && fs::is_regular_file(runFolder + "/execution_time.txt", error);
  const std::string relativeTask = fs::path(work).lexically_relative(planFolder).string();
  cv::Mat reference;  // read once for the task's checkerboards
  bool allDone = true;
  for (const PlannedPair& pair : pending) {
    const std::string index = std::to_string(pair.testIndex);
    const std::string projected = runFolder + "/Projected_img0_" + index + ".png";
    const std::string registered = runFolder + "/control_points_img0_" + index + "_test_image_after_registration.txt";
    const bool hasTruth = !pair.entry.controlPoints.empty();
    const bool outputs = complete && fs::is_regular_file(projected, error) &&
                         (!hasTruth || fs::is_regular_file(registered, error));
    PairRow row;
    row.id = pair.entry.id;
    row.className = pair.entry.className;
    row.status = statusOf(end, outputs);
    row.exitStatus = end.status;
    row.hasTruth = hasTruth;
    row.seconds = end.seconds / static_cast<double>(pending.size());
    row.runFolder = runName.empty() ? "" : relativeTask + "/" + attemptName + "/" + runName;
    row.log = relativeTask + "/" + logName;
    row.errors.test = pair.testIndex;
    if (row.status == "ok" && hasTruth) {
      try {
        const std::string truth = work + "/control_points_img0_" + index + ".txt";
        row.errors =
            tools::pairErrors(pair.testIndex, tools::readPointRows(truth, 4), tools::readPointRows(registered, 2));
      } catch (const InputError& bad) {
        out << "pair " << row.id << ": " << bad.what() << "\n";
        row.status = "failed";
      }
    }
    if (!runFolder.empty() && fs::is_regular_file(projected, error)) {
      if (reference.empty()) reference = cv::imread(pair.entry.reference, cv::IMREAD_COLOR);
      row.hasCheckerboard = writeCheckerboards(pairFolder(planFolder, row.id), reference, projected);
    }
    writePairRow(planFolder, row);
    linkLog(pairFolder(planFolder, row.id), "../../" + row.log);
    if (row.status != "ok") allDone = false;
    out << "pair " << row.id << ": " << row.status << " (exit status " << end.status << ")\n";
  }
  if (end.stopped) return 128 + stopSignal();
  return allDone ? 0 : 2;
}

}  // namespace veldor::batch
