/*
 * Turns pair entries into numbered tasks and stores them as a plan folder, then reads that plan
 * back for the later verbs. groupPairs gives each pair a task and a test index, and writePlan lays
 * the folder out from that. writePlan builds every task's configuration before it touches the
 * disk. It then creates the folders, copies control points and writes each veldor.cfg, and writes
 * plan.csv last through a rename. readPlan parses plan.csv by header name, and pairsOfTask,
 * pairIndicesByTask and taskSettings derive per-task views that need every task number to lie in
 * 1..plan.tasks.
 */
#include "tools/veldor-batch/batch_plan.h"

#include "io/lens_file.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/csv_records.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

// writePlan writes the columns in this order; readPlan looks fields up by the header it finds and
// checks by name only that the first column is "task".
const std::vector<std::string> kPlanColumns = {"task",           "pair_id",        "class",     "test_index",
                                               "reference",      "test",           "control_points", "reference_mask",
                                               "test_mask",      "fov",            "camera"};

// The image extension the task's links carry: the reference's, when it is a plain word.
std::string linkExtension(const std::string& reference) {
  std::string extension = fs::path(reference).extension().string();
  // Drops the leading dot, so "shots/ref.jpg" gives "jpg".
  if (!extension.empty()) extension.erase(0, 1);
  // A reference without an extension, or one whose extension isSafeName rejects, falls back to
  // "png".
  if (extension.empty() || !isSafeName(extension) || extension.find('.') != std::string::npos) return "png";
  return extension;
}

// The stream is checked after close, so a failed open and a failed final flush both throw an
// InputError naming the path.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  if (!file) throw InputError(writeErrorMessage(path));
}

// Zero-pads to five digits, so task 7 becomes "00007" and task folders list in task order up to
// 99999.
std::string taskName(int task) {
  char name[16];
  std::snprintf(name, sizeof name, "%05d", task);
  return name;
}

}  // namespace

// Each group key maps to its open task and the number of pairs it holds so far. When that task is
// full, the key is pointed at a new task. Example with groupLimit 2 and three pairs of one key:
// tasks 1, 1, 2 with test indices 1, 2, 1. With group off, or groupLimit at most 1, every pair
// gets its own task.
Plan groupPairs(const std::vector<PairEntry>& pairs, bool group, int groupLimit) {
  Plan plan;
  std::map<std::string, std::pair<int, int>> open;  // group key -> task, pairs so far
  for (const PairEntry& pair : pairs) {
    PlannedPair planned;
    planned.entry = pair;
    // A task's pairs share its configuration, and with it a known lens: they come from one camera.
    const std::string key = pair.reference + "\n" + pair.referenceMask + "\n" + pair.fov + "\n" + pair.camera +
                            (pair.controlPoints.empty() ? "\n-" : "\n+") + (pair.testMask.empty() ? "-" : "+");
    auto found = open.find(key);
    // A pair joins the open task only while it holds fewer than groupLimit pairs; the count starts
    // at 1 for the task's first pair.
    if (group && found != open.end() && found->second.second < groupLimit) {
      planned.task = found->second.first;
      planned.testIndex = ++found->second.second;
    } else {
      // Tasks are numbered from 1 in the order their first pair appears.
      planned.task = ++plan.tasks;
      planned.testIndex = 1;
      open[key] = {planned.task, 1};
    }
    plan.pairs.push_back(planned);
  }
  // Pairs of different keys can interleave in the input. Sorting by task and then test index
  // gathers each task's pairs while keeping task order. Example: keys A, B, A give tasks 1, 2, 1
  // and sort to 1/1, 1/2, 2/1.
  std::stable_sort(plan.pairs.begin(), plan.pairs.end(), [](const PlannedPair& a, const PlannedPair& b) {
    return a.task != b.task ? a.task < b.task : a.testIndex < b.testIndex;
  });
  return plan;
}

std::string taskFolder(const std::string& folder, int task) { return folder + "/tasks/" + taskName(task); }

std::string pairFolder(const std::string& folder, const std::string& id) { return folder + "/pairs/" + id; }

// A linear scan that keeps plan.pairs order, which is test index order for a plan from groupPairs
// or from a plan.csv that writePlan wrote.
std::vector<PlannedPair> pairsOfTask(const Plan& plan, int task) {
  std::vector<PlannedPair> pairs;
  for (const PlannedPair& pair : plan.pairs)
    if (pair.task == task) pairs.push_back(pair);
  return pairs;
}

// Element t lists task t's pairs, and element 0 stays empty. Every pair's task must lie in
// 1..plan.tasks, which groupPairs and readPlan both ensure.
std::vector<std::vector<std::size_t>> pairIndicesByTask(const Plan& plan) {
  std::vector<std::vector<std::size_t>> tasks(static_cast<std::size_t>(plan.tasks) + 1);
  for (std::size_t k = 0; k < plan.pairs.size(); ++k) tasks[static_cast<std::size_t>(plan.pairs[k].task)].push_back(k);
  return tasks;
}

// Everything is taken from the task's first pair, because the grouping key makes all its pairs
// agree on reference, reference mask, field of view and whether they have control points and
// masks. A task with no pairs gets default settings.
TaskSettings taskSettings(const Plan& plan, int task) {
  const std::vector<PlannedPair> pairs = pairsOfTask(plan, task);
  TaskSettings settings;
  if (pairs.empty()) return settings;
  const PairEntry& first = pairs.front().entry;
  settings.extension = linkExtension(first.reference);
  settings.tests = static_cast<int>(pairs.size());
  settings.controlPoints = !first.controlPoints.empty();
  settings.masks = !first.referenceMask.empty();
  settings.fov = first.fov;
  return settings;
}

void writePlan(const std::string& folder, const Plan& plan, const BatchTemplate& batchTemplate,
               const std::vector<LensCalibration>& lenses, const std::string& lensPath) {
  const std::string planPath = folder + "/plan.csv";
  std::error_code error;
  if (fs::exists(planPath, error))
    throw InputError(planPath +
                     " exists: the folder holds a plan already (run or submit it, or plan into a new folder)");
  // Every task's configuration first: a template this tool cannot carry over leaves nothing behind.
  std::vector<std::string> configurations(static_cast<std::size_t>(plan.tasks) + 1);
  for (int task = 1; task <= plan.tasks; ++task) {
    TaskSettings settings = taskSettings(plan, task);
    if (!lenses.empty()) {
      // Uses the first pair's camera, which is the camera of every pair in the task because the
      // camera is part of the group key. A camera without a lens fails here, before any folder is
      // created.
      const std::string camera = cameraName(pairsOfTask(plan, task).front().entry.camera);
      settings.hasLens = true;
      settings.lens = lensOfCamera(lenses, camera, lensPath).lens;
    }
    // Indexed by task number, so element 0 stays unused.
    configurations[task] = taskConfiguration(batchTemplate, settings);
  }
  fs::create_directories(folder + "/tasks", error);
  fs::create_directories(folder + "/pairs", error);
  if (error) throw InputError(writeErrorMessage(folder) + ": " + error.message());
  // Keeps a copy of the template as given beside the plan.
  fs::copy_file(batchTemplate.path, folder + "/template.cfg", fs::copy_options::overwrite_existing, error);
  if (error) throw InputError(writeErrorMessage(folder + "/template.cfg") + ": " + error.message());

  std::ostringstream csv;
  csv << csvLine(kPlanColumns) << "\n";
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  for (int task = 1; task <= plan.tasks; ++task) {
    const std::string work = taskFolder(folder, task);
    fs::create_directories(work, error);
    if (error) throw InputError(writeErrorMessage(work) + ": " + error.message());
    // Writes each task's rows together, in plan.pairs order, so plan.csv lists pairs by task.
    for (std::size_t k : byTask[task]) {
      const PlannedPair& pair = plan.pairs[k];
      const PairEntry& entry = pair.entry;
      const std::string index = std::to_string(pair.testIndex);
      // The copy is named by test index so that it matches the img<i> numbering inside the task.
      if (!entry.controlPoints.empty()) {
        const std::string copy = work + "/control_points_img0_" + index + ".txt";
        fs::copy_file(entry.controlPoints, copy, fs::copy_options::overwrite_existing, error);
        if (error) throw InputError(writeErrorMessage(copy) + ": " + error.message());
      }
      fs::create_directories(pairFolder(folder, entry.id), error);
      csv << csvLine({std::to_string(task), entry.id, entry.className, index, entry.reference, entry.test,
                      entry.controlPoints, entry.referenceMask, entry.testMask, entry.fov, entry.camera})
          << "\n";
    }
    // The task's configuration is written only after all its control point copies.
    writeText(work + "/veldor.cfg", configurations[task]);
  }
  // plan.csv last: a folder with it holds a whole plan.
  writeText(planPath + ".partial", csv.str());
  fs::rename(planPath + ".partial", planPath, error);
  if (error) throw InputError(writeErrorMessage(planPath) + ": " + error.message());
}

Plan readPlan(const std::string& folder) {
  const std::string path = folder + "/plan.csv";
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    throw InputError(readErrorMessage(path) + " (plan the batch first: veldor-batch plan)");
  const std::vector<CsvRecord> records = readCsvFile(path);
  // Any header of at least seven columns starting with "task" is accepted. This lets plans without
  // the mask, field of view and camera columns still be read.
  if (records.empty() || records[0].fields.size() < 7 || records[0].fields[0] != "task")
    throw InputError(path + ": not a plan (its first line is not " + csvLine(kPlanColumns) + ")");
  const std::vector<std::string>& header = records[0].fields;
  Plan plan;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    std::map<std::string, std::string> value;
    // Columns missing from the header read as empty strings through map operator[].
    for (std::size_t k = 0; k < header.size() && k < record.fields.size(); ++k) value[header[k]] = record.fields[k];
    const std::string at = path + ":" + std::to_string(record.line) + ": ";
    PlannedPair pair;
    try {
      if (record.fields.size() != header.size()) throw InputError("field count");
      // A non-numeric task or test index makes stoi throw, which is reported below with the file
      // and line.
      pair.task = std::stoi(value["task"]);
      pair.testIndex = std::stoi(value["test_index"]);
    } catch (const std::exception&) {
      throw InputError(at + "not a plan line (" + csvLine(header) + ")");
    }
    // The pair id becomes a folder name under pairs/, so it must pass isSafeName.
    if (!isSafeName(value["pair_id"]) || pair.task < 1 || pair.testIndex < 1)
      throw InputError(at + "bad pair id, task or test index");
    // The initializer follows PairEntry's field order: id, reference, test, control points, class,
    // reference mask, test mask, field of view, line, camera.
    pair.entry = {value["pair_id"],   value["reference"], value["test"],
                  value["control_points"], value["class"], value["reference_mask"],
                  value["test_mask"], value["fov"],       record.line,
                  value["camera"]};
    // plan.tasks is the highest task number seen, not a count of distinct tasks.
    plan.tasks = std::max(plan.tasks, pair.task);
    plan.pairs.push_back(pair);
  }
  if (plan.pairs.empty()) throw InputError(path + ": no planned pairs");
  return plan;
}

}  // namespace veldor::batch
