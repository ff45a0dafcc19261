#include "tools/veldor-batch/batch_plan.h"

#include "geometry/input_error.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veldor::batch {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlanHeader = "task,pair_id,class,test_index,reference,test,control_points";

// The image extension the task's links carry: the reference's, when it is a plain word.
std::string linkExtension(const std::string& reference) {
  std::string extension = fs::path(reference).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !isSafeName(extension) || extension.find('.') != std::string::npos) return "png";
  return extension;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  if (!file) throw InputError(writeErrorMessage(path));
}

void link(const std::string& target, const std::string& path) {
  std::error_code error;
  fs::create_symlink(target, path, error);
  if (error) throw InputError(writeErrorMessage(path) + ": " + error.message());
}

void checkStorable(const PairEntry& pair) {
  for (const std::string* path : {&pair.reference, &pair.test, &pair.controlPoints}) {
    if (path->find_first_of(",\n\r") != std::string::npos)
      throw InputError("pair " + pair.id + ": the path " + *path +
                       " holds a comma or a line break, which plan.csv cannot store; rename it");
  }
}

std::string taskName(int task) {
  char name[16];
  std::snprintf(name, sizeof name, "%05d", task);
  return name;
}

}  // namespace

Plan groupPairs(const std::vector<PairEntry>& pairs, bool group, int groupLimit) {
  Plan plan;
  std::map<std::string, std::pair<int, int>> open;  // group key -> task, pairs so far
  for (const PairEntry& pair : pairs) {
    PlannedPair planned;
    planned.entry = pair;
    const std::string key = pair.reference + (pair.controlPoints.empty() ? "\n-" : "\n+");
    auto found = open.find(key);
    if (group && found != open.end() && found->second.second < groupLimit) {
      planned.task = found->second.first;
      planned.testIndex = ++found->second.second;
    } else {
      planned.task = ++plan.tasks;
      planned.testIndex = 1;
      open[key] = {planned.task, 1};
    }
    plan.pairs.push_back(planned);
  }
  std::stable_sort(plan.pairs.begin(), plan.pairs.end(), [](const PlannedPair& a, const PlannedPair& b) {
    return a.task != b.task ? a.task < b.task : a.testIndex < b.testIndex;
  });
  return plan;
}

std::string taskFolder(const std::string& folder, int task) { return folder + "/tasks/" + taskName(task); }

std::string pairFolder(const std::string& folder, const std::string& id) { return folder + "/pairs/" + id; }

std::vector<PlannedPair> pairsOfTask(const Plan& plan, int task) {
  std::vector<PlannedPair> pairs;
  for (const PlannedPair& pair : plan.pairs)
    if (pair.task == task) pairs.push_back(pair);
  return pairs;
}

std::vector<std::vector<std::size_t>> pairIndicesByTask(const Plan& plan) {
  std::vector<std::vector<std::size_t>> tasks(static_cast<std::size_t>(plan.tasks) + 1);
  for (std::size_t k = 0; k < plan.pairs.size(); ++k) tasks[static_cast<std::size_t>(plan.pairs[k].task)].push_back(k);
  return tasks;
}

void writePlan(const std::string& folder, const Plan& plan, const ConfigWords& config,
               const std::string& templatePath) {
  const std::string planPath = folder + "/plan.csv";
  std::error_code error;
  if (fs::exists(planPath, error))
    throw InputError(planPath +
                     " exists: the folder holds a plan already (run or submit it, or plan into a new folder)");
  for (const PlannedPair& pair : plan.pairs) checkStorable(pair.entry);
  fs::create_directories(folder + "/tasks", error);
  fs::create_directories(folder + "/pairs", error);
  if (error) throw InputError(writeErrorMessage(folder) + ": " + error.message());
  fs::copy_file(templatePath, folder + "/template.cfg", fs::copy_options::overwrite_existing, error);
  if (error) throw InputError(writeErrorMessage(folder + "/template.cfg") + ": " + error.message());

  std::ostringstream csv;
  csv << kPlanHeader << "\n";
  const std::vector<std::vector<std::size_t>> byTask = pairIndicesByTask(plan);
  for (int task = 1; task <= plan.tasks; ++task) {
    std::vector<PlannedPair> pairs;
    for (std::size_t k : byTask[task]) pairs.push_back(plan.pairs[k]);
    const std::string work = taskFolder(folder, task);
    fs::create_directories(work, error);
    if (error) throw InputError(writeErrorMessage(work) + ": " + error.message());
    const std::string extension = linkExtension(pairs.front().entry.reference);
    link(pairs.front().entry.reference, work + "/img0." + extension);
    for (const PlannedPair& pair : pairs) {
      const std::string index = std::to_string(pair.testIndex);
      link(pair.entry.test, work + "/img" + index + "." + extension);
      if (!pair.entry.controlPoints.empty()) {
        fs::copy_file(pair.entry.controlPoints, work + "/control_points_img0_" + index + ".txt", error);
        if (error) throw InputError(writeErrorMessage(work + "/control_points_img0_" + index + ".txt"));
      }
      fs::create_directories(pairFolder(folder, pair.entry.id), error);
      csv << task << "," << pair.entry.id << "," << pair.entry.className << "," << pair.testIndex << ","
          << pair.entry.reference << "," << pair.entry.test << "," << pair.entry.controlPoints << "\n";
    }
    writeText(work + "/veldor.cfg", taskConfiguration(config, extension, static_cast<int>(pairs.size()),
                                                      !pairs.front().entry.controlPoints.empty()));
  }
  // plan.csv last: a folder with it holds a whole plan.
  writeText(planPath + ".partial", csv.str());
  fs::rename(planPath + ".partial", planPath, error);
  if (error) throw InputError(writeErrorMessage(planPath) + ": " + error.message());
}

Plan readPlan(const std::string& folder) {
  const std::string path = folder + "/plan.csv";
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path) + " (plan the batch first: veldor-batch plan)");
  Plan plan;
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    if (line == 1 && text == kPlanHeader) continue;
    if (text.empty()) continue;
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!text.empty() && text.back() == ',') fields.push_back("");
    PlannedPair pair;
    try {
      if (fields.size() != 7) throw InputError("7 fields expected");
      pair.task = std::stoi(fields[0]);
      pair.testIndex = std::stoi(fields[3]);
    } catch (const std::exception&) {
      throw InputError(path + ":" + std::to_string(line) + ": not a plan line (" + kPlanHeader + ")");
    }
    if (!isSafeName(fields[1]) || pair.task < 1 || pair.testIndex < 1)
      throw InputError(path + ":" + std::to_string(line) + ": bad pair id, task or test index");
    pair.entry = {fields[1], fields[4], fields[5], fields[6], fields[2], line};
    plan.tasks = std::max(plan.tasks, pair.task);
    plan.pairs.push_back(pair);
  }
  if (plan.pairs.empty()) throw InputError(path + ": no planned pairs");
  return plan;
}

}  // namespace veldor::batch
