/*
 * Runs veldor on one task's pending pairs and turns what it writes into pair rows. runTask takes
 * the task's lock, keeps the pairs that pairDone does not accept, and loops over attempts. For
 * each one, prepareAttempt builds a fresh attempt-N folder of symlinks that numbers those pairs as
 * test images 1..n, with a copy of the task's veldor.cfg limited to them. runAttempt then runs
 * veldor there and polls its verdict file, finishing each pair as soon as its outputs are whole.
 * Pairs left without a verdict get an unfinished row or go into the next attempt, depending on how
 * veldor ended.
 */
#include "tools/veldor-batch/pair_step.h"

#include "io/config_writer.h"
#include "eval/run_settings.h"
#include "io/result_line.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/pair_pictures.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-batch/run_outputs.h"
#include "tools/veldor-batch/step_environment.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// Holds an exclusive lock on the task folder so that two steps never register the same task.
class TaskLock {
 public:
  // O_CREAT makes the lock file on first use. O_CLOEXEC keeps the veldor child from inheriting the
  // descriptor, and with it the lock.
  explicit TaskLock(const std::string& folder)
      : m_fd(open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd < 0) throw InputError(writeErrorMessage(folder + "/.lock"));
    // A moment's grace: `status` looks at the lock briefly.
    bool locked = false;
    // Up to ten non-blocking tries, 100 ms apart, so about one second in all. `locked` is set
    // inside the condition, so the loop ends at the first success.
    for (int k = 0; k < 10 && !(locked = flock(m_fd, LOCK_EX | LOCK_NB) == 0); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!locked) {
      close(m_fd);
      throw InputError(folder + ": another step is registering this task now");
    }
  }
  // Closing the descriptor releases the flock lock.
  ~TaskLock() { close(m_fd); }
  // A copy would close the same descriptor twice, so copying is forbidden.
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;

 private:
  int m_fd;
};

// One attempt: its folder, the pairs it registers (test image i is pairs[i - 1]) and what it knows.
struct Attempt {
  int number = 0;
  std::string folder;          // absolute
  std::string relativeFolder;  // to the plan folder
  std::string log;             // relative to the plan folder
  RunConfig config;            // its veldor.cfg
  // pairs[k] is the attempt's test image k + 1; that number becomes the row's runIndex and
  // errors.test.
  std::vector<PlannedPair> pairs;
  std::string runFolder;       // veldor's run folder once it exists (absolute)
};

// How one attempt ended for the pairs without a verdict: those to register again and whether a stop
// was requested.
struct AttemptEnd {
  // The pairs not blamed for how veldor ended; runTask makes a new attempt of them.
  std::vector<PlannedPair> again;
  bool stopped = false;
};

// Wall-clock seconds since the epoch, so they compare with the file modification times read by
// stat in runAttempt.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int nextAttemptNumber(const std::string& work);
Attempt prepareAttempt(const std::string& planFolder, const std::string& work, int number,
                       const std::vector<PlannedPair>& pairs);
AttemptEnd runAttempt(const std::string& planFolder, Attempt& attempt, const StepOptions& options, std::ostream& out);
PairRow finishPair(const std::string& planFolder, const Attempt& attempt, std::size_t k, const TestVerdict& verdict,
                   double seconds, std::ostream& out);
void writeUnfinishedRow(const std::string& planFolder, const Attempt& attempt, std::size_t k,
                        const std::string& status, int exitStatus, const std::string& reason, std::ostream& out,
                        double seconds = 0.0);
std::string lastMessage(const std::string& logPath);
std::string findRunFolder(const std::string& attemptFolder);

}  // namespace

// Returns 0 when every pair is done, and 2 when some pair still is not done after its attempts
// (refused, failed, timed out, crashed). It returns 128 plus the signal when a stop was requested.
int runTask(const std::string& planFolder, const Plan& plan, int task, const StepOptions& options, std::ostream& out) {
  const std::vector<PlannedPair> pairs = pairsOfTask(plan, task);
  if (pairs.empty())
    throw InputError("task " + std::to_string(task) + " is not in the plan (tasks 1.." + std::to_string(plan.tasks) +
                     ")");
  const std::string work = taskFolder(planFolder, task);
  // The lock is held for the whole task and taken before pairDone. Two steps therefore never pick
  // the same pending pairs.
  const TaskLock lock(work);
  std::vector<PlannedPair> pending;
  for (const PlannedPair& pair : pairs)
    if (!pairDone(planFolder, pair.entry.id, options.retried)) pending.push_back(pair);
  if (pending.empty()) {
    out << "task " << task << ": every pair is done\n" << std::flush;
    return 0;
  }
  // The loop ends: each attempt's `again` leaves out at least one of that attempt's pairs without
  // a verdict (the blamed ones). Every other way of ending gives no `again` at all.
  while (!pending.empty()) {
    Attempt attempt = prepareAttempt(planFolder, work, nextAttemptNumber(work), pending);
    out << "task " << task << ": registering " << pending.size() << " pair(s) with " << options.threads
        << " thread(s), log " << planFolder << "/" << attempt.log << "\n"
        << std::flush;
    const AttemptEnd end = runAttempt(planFolder, attempt, options, out);
    // A requested stop ends the task at once, without another attempt.
    if (end.stopped) return 128 + stopSignal();
    pending = end.again;
  }
  // The rows are read again here, so a pair given "bad-input", "failed" and so on makes the exit
  // status 2.
  for (const PlannedPair& pair : pairs)
    if (!pairDone(planFolder, pair.entry.id, options.retried)) return 2;
  return 0;
}

// nextAttemptNumber gives the first free number, so the latest attempt is the one before it. The
// result is "" when there is none, or when only a .log or .cfg of that number exists.
std::string latestAttemptFolder(const std::string& work) {
  const int next = nextAttemptNumber(work);
  if (next <= 1) return "";
  const std::string folder = work + "/attempt-" + std::to_string(next - 1);
  std::error_code error;
  return fs::is_directory(folder, error) ? folder : "";
}

// Returns the sorted, distinct test-image numbers that veldor's message names, with 0 for the
// reference. With extension "jpg": "cannot read ./img3.jpg" gives {3}, "mask_0.png is empty" gives
// {0}, and any mention of "reference image" adds 0.
std::vector<int> namedImages(const std::string& message, const std::string& extension) {
  std::set<int> named;
  // Escapes the extension's regular-expression characters so it matches literally.
  const std::string escaped = std::regex_replace(extension, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  // Group 2 of each pattern is the number. The leading group demands that no letter, digit or
  // underscore comes before the name, so "myimg3.jpg" does not match.
  const std::regex patterns[] = {std::regex(R"((^|[^0-9A-Za-z_])img([0-9]+)\.)" + escaped + R"(($|[^0-9A-Za-z]))"),
                                 std::regex(R"((^|[^0-9A-Za-z_])mask_([0-9]+)\.png)"),
                                 std::regex(R"((^|[^0-9A-Za-z_])control_points_img0_([0-9]+)\.txt)"),
                                 std::regex(R"((^|[^0-9A-Za-z_])test image ([0-9]+)($|[^0-9]))")};
  for (const std::regex& pattern : patterns)
    for (std::sregex_iterator it(message.begin(), message.end(), pattern), end; it != end; ++it)
      named.insert(std::stoi((*it)[2].str()));
  if (message.find("reference image") != std::string::npos) named.insert(0);
  return {named.begin(), named.end()};
}

// Rewrites veldor's message in the manifest's paths. With pairs [a, b]: "img2.jpg" becomes b's
// test path, "mask_1.png" a's test mask, "img0.jpg" the first pair's reference, and "test image 2"
// becomes "the test image of pair <b's id>".
std::string inUserNames(const std::string& message, const std::vector<PlannedPair>& pairs,
                        const std::string& extension) {
  const std::string escaped = std::regex_replace(extension, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  // Groups 3 to 6 hold the number for each kind of name. The whole match, an optional "./"
  // included, is what gets replaced.
  const std::regex link(R"((\./)?(img([0-9]+)\.)" + escaped + R"(|mask_([0-9]+)\.png|control_points_img0_([0-9]+)\.txt|test image ([0-9]+)))");
  std::string text;
  std::size_t last = 0;
  for (std::sregex_iterator it(message.begin(), message.end(), link), end; it != end; ++it) {
    const std::smatch& match = *it;
    // A match inside a longer word (myimg1.jpg, test image 12) is not a link name.
    const std::size_t at = static_cast<std::size_t>(match.position(0)), after = at + match.length(0);
    const bool inside = (at > 0 && (std::isalnum(static_cast<unsigned char>(message[at - 1])) || message[at - 1] == '_')) ||
                        (after < message.size() && std::isdigit(static_cast<unsigned char>(message[after])));
    if (inside) continue;
    std::string replacement = match.str(0);
    for (int group = 3; group <= 6; ++group) {
      if (!match[group].matched) continue;
      const int index = std::stoi(match[group].str());
      // A number past the attempt's pairs leaves the name as veldor wrote it.
      if (index < 0 || index > static_cast<int>(pairs.size())) break;
      // Number 0 maps to the first pair's entry, because prepareAttempt linked img0 and mask_0
      // from it.
      const PairEntry* entry = index > 0 ? &pairs[static_cast<std::size_t>(index) - 1].entry : &pairs.front().entry;
      if (group == 3) replacement = index > 0 ? entry->test : entry->reference;
      if (group == 4) replacement = index > 0 ? entry->testMask : entry->referenceMask;
      // A control-point file has no reference form, so control_points_img0_0.txt stays as written.
      if (group == 5 && index > 0) replacement = entry->controlPoints;
      if (group == 6 && index > 0) replacement = "the test image of pair " + entry->id;
    }
    // Text between matches is copied unchanged. A skipped match inside a longer word stays in that
    // text, because `last` does not move past it.
    text += message.substr(last, at - last) + replacement;
    last = after;
  }
  return text + message.substr(last);
}

namespace {

int nextAttemptNumber(const std::string& work) {
  int attempt = 1;
  std::error_code error;
  const auto used = [&](int n) {
    const std::string stem = work + "/attempt-" + std::to_string(n);
    return fs::exists(stem, error) || fs::exists(stem + ".log", error) || fs::exists(stem + ".cfg", error);
  };
  while (used(attempt)) ++attempt;
  return attempt;
}

void link(const std::string& target, const std::string& path) {
  std::error_code error;
  // Fails when `path` already exists. Fresh attempt numbers keep the folder empty.
  fs::create_symlink(target, path, error);
  if (error) throw InputError(writeErrorMessage(path) + ": " + error.message());
}

// Makes the attempt's folder: links to the images, masks and control points of `pairs` as test images
// 1, 2, ... and the task's configuration for exactly those.
Attempt prepareAttempt(const std::string& planFolder, const std::string& work, int number,
                       const std::vector<PlannedPair>& pairs) {
  Attempt attempt;
  attempt.number = number;
  attempt.pairs = pairs;
  const std::string name = "attempt-" + std::to_string(number);
  attempt.folder = work + "/" + name;
  attempt.relativeFolder = fs::path(attempt.folder).lexically_relative(planFolder).string();
  attempt.log = fs::path(work + "/" + name + ".log").lexically_relative(planFolder).string();
  std::error_code error;
  fs::create_directories(attempt.folder, error);
  if (error) throw InputError(writeErrorMessage(attempt.folder) + ": " + error.message());
  // The task's veldor.cfg is the template. Its image extension decides the link names.
  attempt.config = readConfigurationFile(work + "/veldor.cfg");
  const std::string extension = attempt.config.imageExtension;
  const PairEntry& first = pairs.front().entry;
  // The first pair's reference is image 0 for the whole attempt.
  link(first.reference, attempt.folder + "/img0." + extension);
  if (attempt.config.externalMasks) link(first.referenceMask, attempt.folder + "/mask_0.png");
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::string index = std::to_string(k + 1);
    const PairEntry& entry = pairs[k].entry;
    link(entry.test, attempt.folder + "/img" + index + "." + extension);
    if (attempt.config.externalMasks) link(entry.testMask, attempt.folder + "/mask_" + index + ".png");
    // The link points to the task folder's file by the pair's number in the task. Example: a pair
    // with testIndex 5 that is second in this attempt gets control_points_img0_2.txt, pointing to
    // ../control_points_img0_5.txt.
    if (attempt.config.outputOptions.outputControlPts == 1)
      link("../control_points_img0_" + std::to_string(pairs[k].testIndex) + ".txt",
           attempt.folder + "/control_points_img0_" + index + ".txt");
  }
  // veldor registers only this attempt's images 1..n and writes under out/, where findRunFolder
  // looks.
  attempt.config.initialTestImage = 1;
  attempt.config.finalTestImage = static_cast<int>(pairs.size());
  attempt.config.outputFolderName = "out";
  std::ofstream file(attempt.folder + "/veldor.cfg");
  file << configurationText(attempt.config);
  file.close();
  if (!file) throw InputError(writeErrorMessage(attempt.folder + "/veldor.cfg"));
  return attempt;
}

// Runs veldor on the attempt, finishing each pair as soon as its verdict is in (the next pair's
// verdict has appeared, or the run has ended), then marks the pairs it left without one.
AttemptEnd runAttempt(const std::string& planFolder, Attempt& attempt, const StepOptions& options, std::ostream& out) {
  const double started = wallSeconds();
  WatchedProcess process = watchProcess(startProcess(
      {options.veldor, "veldor.cfg"}, attempt.folder,
      registrationEnvironment(options.threads), planFolder + "/" + attempt.log));
  // Each entry is the time of verdict k. The gap between two entries is what a pair's `seconds`
  // reports.
  std::vector<double> verdictTimes;  // wall time each verdict line was first seen (its file's time)
  std::vector<TestVerdict> verdicts;
  std::vector<PairRow> finishedRows;  // rows written before veldor ended, to be given its exit status
  std::size_t finished = 0;
  double lastVerdict = started;
  std::optional<ProcessEnd> end;
  // Runs after every poll. It rereads all verdicts so far and finishes the pairs whose outputs are
  // whole, counting on from `finished`.
  const auto collect = [&](bool ended) {
    if (attempt.runFolder.empty()) attempt.runFolder = findRunFolder(attempt.folder);
    if (attempt.runFolder.empty()) return;
    const RunOutputs run = runOutputs(attempt.runFolder);
    try {
      verdicts = runVerdicts(run);
    } catch (const InputError&) {
      // While veldor runs, a verdict file that cannot be parsed is taken to be mid-write. Once
      // veldor has ended, it counts as no verdicts.
      if (!ended) return;  // a line being written: read it on the next look
      verdicts.clear();
    }
    struct stat status {};
    // The verdict file's modification time stands for when its newest line appeared; if stat
    // fails, the current time is used.
    const double fileTime = stat(run.verdicts.c_str(), &status) == 0
                                ? static_cast<double>(status.st_mtim.tv_sec) + 1e-9 * status.st_mtim.tv_nsec
                                : wallSeconds();
    while (verdictTimes.size() < verdicts.size()) {
      // Times never go back past lastVerdict or ahead of now, so each pair's seconds are at least
      // 0. Example: lastVerdict 100.0, file time 103.5, now 104 gives 103.5, so 3.5 s. Several
      // verdicts seen in one look share a time, so each after the first counts 0 s.
      verdictTimes.push_back(std::min(wallSeconds(), std::max(fileTime, lastVerdict)));
      lastVerdict = verdictTimes.back();
    }
    // A pair's outputs are whole once the next pair's verdict is in or veldor has ended.
    const std::size_t ready = ended ? verdicts.size() : (verdicts.empty() ? 0 : verdicts.size() - 1);
    for (; finished < ready; ++finished) {
      const int index = verdicts[finished].testIndex;
      // A verdict for a number outside the attempt is skipped but still counted in `finished`.
      if (index < 1 || index > static_cast<int>(attempt.pairs.size())) continue;
      const double previous = finished == 0 ? started : verdictTimes[finished - 1];
      PairRow row = finishPair(planFolder, attempt, static_cast<std::size_t>(index - 1), verdicts[finished],
                               verdictTimes[finished] - previous, out);
      finishedRows.push_back(row);
    }
  };
  // Polls every 50 ms. The last pass calls collect with ended true, which finishes the final pair.
  for (;;) {
    end = pollProcess(process);
    collect(end.has_value());
    if (end) break;
    // The time limit is counted from the latest verdict (or from the start), so it applies per
    // pair, not to the whole run.
    if (options.timeoutPerPair > 0 && wallSeconds() - lastVerdict > options.timeoutPerPair)
      terminateProcess(process, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Each finished row says how the veldor run it came from ended.
  for (PairRow& row : finishedRows) {
    row.exitStatus = end->status;
    writePairRow(planFolder, row);
  }
  // The pairs veldor left without a verdict.
  std::set<int> judged;
  for (const TestVerdict& verdict : verdicts) judged.insert(verdict.testIndex);
  std::vector<std::size_t> open;
  for (std::size_t k = 0; k < attempt.pairs.size(); ++k)
    if (!judged.count(static_cast<int>(k) + 1)) open.push_back(k);
  AttemptEnd result;
  if (open.empty()) return result;
  const std::string message = inUserNames(lastMessage(planFolder + "/" + attempt.log), attempt.pairs,
                                          attempt.config.imageExtension);
  // Every open pair except `blamed` goes into the next attempt.
  const auto retryOthers = [&](std::size_t blamed) {
    for (std::size_t k : open)
      if (k != blamed) result.again.push_back(attempt.pairs[k]);
  };
  // After a stop, every open pair is "interrupted" and none is retried.
  if (end->stopped) {
    for (std::size_t k : open) writeUnfinishedRow(planFolder, attempt, k, "interrupted", end->status, "", out);
    result.stopped = true;
  } else if (end->timedOut) {
    // The lowest-numbered pair without a verdict takes the timeout, with the seconds since the
    // last verdict; the rest go again.
    writeUnfinishedRow(planFolder, attempt, open.front(), "timeout", end->status,
                       "no verdict within " + std::to_string(static_cast<long>(options.timeoutPerPair)) + " s", out,
                       wallSeconds() - lastVerdict);
    retryOthers(open.front());
  } else if (end->status == 1) {
    // veldor checks every input before it registers anything: the pairs its message names are refused,
    // the others run again without them. A message about the reference concerns every pair.
    std::vector<std::size_t> blamed;
    // The numbers come from the raw message, which still has the link names. Example: named {2}
    // with open k {0, 1, 2} refuses k = 1 and retries 0 and 2.
    const std::vector<int> named = namedImages(lastMessage(planFolder + "/" + attempt.log), attempt.config.imageExtension);
    const bool reference = std::find(named.begin(), named.end(), 0) != named.end();
    for (std::size_t k : open)
      if (reference || std::find(named.begin(), named.end(), static_cast<int>(k) + 1) != named.end()) blamed.push_back(k);
    // When the message names no open pair, every open pair is refused, so the same attempt is
    // never repeated.
    if (blamed.empty()) blamed = open;
    for (std::size_t k : blamed) writeUnfinishedRow(planFolder, attempt, k, "bad-input", 1, message, out);
    for (std::size_t k : open)
      if (std::find(blamed.begin(), blamed.end(), k) == blamed.end()) result.again.push_back(attempt.pairs[k]);
  } else if (end->status > 128) {
    // The signal is the status minus 128, e.g. status 139 gives signal 11.
    writeUnfinishedRow(planFolder, attempt, open.front(), "crashed", end->status,
                       "veldor ended by signal " + std::to_string(end->status - 128) + " while registering it", out,
                       wallSeconds() - lastVerdict);
    retryOthers(open.front());
  } else if (verdicts.empty() && !attempt.runFolder.empty() && end->status == 0) {
    // A veldor that writes no verdict file: exit status 0 says every test image was registered.
    const RunOutputs run = runOutputs(attempt.runFolder);
    std::error_code error;
    // The run counts as complete only when it wrote its execution-time file. A pair also needs its
    // own solved pose in the results.
    const bool complete = fs::is_regular_file(run.executionTime, error);
    for (std::size_t k : open) {
      const bool outputs = complete && readSolvedPose(run.results, static_cast<int>(k) + 1).has_value();
      if (!outputs) {
        writeUnfinishedRow(planFolder, attempt, k, "failed", 0, "veldor wrote no result for it", out);
        continue;
      }
      TestVerdict unknown;
      unknown.testIndex = static_cast<int>(k) + 1;
      unknown.verdict = Verdict::Registered;
      // Each pair is given an equal share of the run's time across all the attempt's pairs.
      finishPair(planFolder, attempt, k, unknown, secondsSinceStart(process) / attempt.pairs.size(), out);
    }
  } else {
    // The message used depends on whether veldor made a run folder but wrote no verdicts, or ended
    // some other way.
    const std::string why = verdicts.empty() && !attempt.runFolder.empty()
                                ? "veldor exited " + std::to_string(end->status) +
                                      " and wrote no verdict file (a veldor older than veldor-batch?)"
                                : "veldor ended (exit status " + std::to_string(end->status) +
                                      ") without a verdict for it" + (message.empty() ? "" : ": " + message);
    for (std::size_t k : open) writeUnfinishedRow(planFolder, attempt, k, "failed", end->status, why, out);
  }
  return result;
}

// The row of a pair that is not finished.
PairRow baseRow(const Attempt& attempt, std::size_t k) {
  // Builds the fields every row shares. runFolder is made relative to the plan folder by joining
  // the attempt's relative folder with the run folder inside it; it stays "" before veldor made
  // one.
  const PlannedPair& pair = attempt.pairs[k];
  PairRow row;
  row.id = pair.entry.id;
  row.className = pair.entry.className;
  // A pair has truth exactly when the manifest gave it a control-point file.
  row.hasTruth = !pair.entry.controlPoints.empty();
  row.errors.test = static_cast<int>(k) + 1;
  row.errors.points = 0;
  row.log = attempt.log;
  row.runIndex = static_cast<int>(k) + 1;
  if (!attempt.runFolder.empty())
    row.runFolder = attempt.relativeFolder + "/" + fs::path(attempt.runFolder).lexically_relative(attempt.folder).string();
  return row;
}

// Gives each pair folder a veldor.log link to the latest attempt's log. "../../" climbs from
// pairs/<id> to the plan folder, which row.log is relative to. The old link is removed first, and
// failures are ignored.
void linkLog(const std::string& planFolder, const PairRow& row) {
  const std::string folder = pairFolder(planFolder, row.id);
  std::error_code error;
  fs::create_directories(folder, error);
  fs::remove(folder + "/veldor.log", error);
  fs::create_symlink("../../" + row.log, folder + "/veldor.log", error);
}

void writeUnfinishedRow(const std::string& planFolder, const Attempt& attempt, std::size_t k,
                        const std::string& status, int exitStatus, const std::string& reason, std::ostream& out,
                        double seconds) {
  // Unfinished rows keep the unknown evidence (-1, NaN) and no verdict.
  PairRow row = baseRow(attempt, k);
  row.seconds = seconds;
  row.status = status;
  row.exitStatus = exitStatus;
  row.reason = reason;
  writePairRow(planFolder, row);
  linkLog(planFolder, row);
  out << "pair " << row.id << ": " << status << " (exit status " << exitStatus << ")"
      << (reason.empty() ? "" : ": " + reason) << "\n"
      << std::flush;
}

// Writes the row of a pair veldor gave a verdict for and gathers the pictures veldor drew for it.
PairRow finishPair(const std::string& planFolder, const Attempt& attempt, std::size_t k, const TestVerdict& verdict,
                   double seconds, std::ostream& out) {
  const RunOutputs run = runOutputs(attempt.runFolder);
  const int index = static_cast<int>(k) + 1;
  PairRow row = baseRow(attempt, k);
  std::error_code error;
  // Without a verdict file (the no-verdict-file branch of runAttempt), the verdict word and its
  // evidence stay unknown.
  const bool knownVerdict = fs::exists(run.verdicts, error);  // else a veldor that writes no verdict file
  row.verdict = knownVerdict ? verdictName(verdict.verdict) : "";
  row.status = verdict.verdict == Verdict::Registered ? "ok"
               : verdict.verdict == Verdict::Doubtful ? "doubtful"
                                                      : "not-registered";
  if (knownVerdict) {
    row.correspondences = verdict.evidence.correspondences;
    row.inliers = verdict.evidence.inliers;
    row.reprojectionMedianPx = verdict.evidence.medianErrorPx;
    row.refined = verdict.evidence.refined ? 1 : 0;
    row.reason = verdict.reason;
  }
  row.seconds = seconds;
  row.lens = lensCoefficients(run, index);
  // A NotRegistered pair has no mapping, so it gets neither errors nor pictures.
  const bool hasResult = verdict.verdict != Verdict::NotRegistered;
  if (row.hasTruth && hasResult) {
    try {
      // Compares the attempt's link to the true points with veldor's mapped points for this test
      // image.
      const std::vector<cv::Point2d> truth = tools::readPointRows(
          attempt.folder + "/control_points_img0_" + std::to_string(index) + ".txt", 4);
      row.errors = tools::pairErrors(index, truth, tools::readPointRows(mappedControlPointsPath(run, index), 2));
    } catch (const InputError& bad) {
      row.reason += (row.reason.empty() ? "" : "; ") + std::string("not measured: ") + bad.what();
    }
  }
  // Pictures are gathered only when the configuration asks for them. hasCheckerboard is true only
  // when that succeeded.
  if (hasResult && attempt.config.outputCheckPictures) {
    const std::string why = gatherPairPictures(run, index, pairFolder(planFolder, row.id));
    row.hasCheckerboard = why.empty();
    if (!why.empty()) out << "pair " << row.id << ": no pictures: " << why << "\n";
  }
  writePairRow(planFolder, row);
  linkLog(planFolder, row);
  out << "pair " << row.id << ": " << row.status << (row.reason.empty() ? "" : ": " + row.reason) << "\n"
      << std::flush;
  return row;
}

// The last line of the log that is not blank: veldor's message when it stops on bad input.
std::string lastMessage(const std::string& logPath) {
  // A missing or empty log gives "".
  std::ifstream file(logPath);
  std::string line, last;
  while (std::getline(file, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  const auto first = last.find_first_not_of(" \t");
  return first == std::string::npos ? "" : last.substr(first);
}

// The run folder veldor made under the attempt's out/ ("" until it exists).
std::string findRunFolder(const std::string& attemptFolder) {
  // Takes the first directory under out/. Any error ends the search with "".
  std::error_code error;
  for (fs::directory_iterator it(attemptFolder + "/out", error), end; !error && it != end; it.increment(error))
    if (it->is_directory(error)) return it->path().string();
  return "";
}

}  // namespace

}  // namespace veldor::batch
