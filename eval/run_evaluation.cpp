/*
 * Builds the file names of a pair's ground truth, registered control points and projected image.
 * It chooses which folder holds the run to score, then scores each test image. resolveRunFolder
 * and evaluateRun both use registeredControlPath, so a run folder is recognised by the same file
 * it is scored from. A missing run output counts as a failed pair, while an InputError from
 * reading points, including a count mismatch, stops the whole evaluation.
 */
#include "eval/run_evaluation.h"

namespace veldor::tools {

std::string truthControlPath(const EvalOptions& options, int test) {
  // For example, controlName "control", body "image", reference 1 and test 2 give
  // <truthFolder>/control_image1_2.txt.
  return options.truthFolder + "/" + options.controlName + "_" + options.body + std::to_string(options.reference) +
         "_" + std::to_string(test) + ".txt";
}

std::string registeredControlPath(const EvalOptions& options, const std::string& runFolder, int test) {
  // Same stem as the truth file, in the run folder, with "_test_image_after_registration.txt"
  // appended.
  return runFolder + "/" + options.controlName + "_" + options.body + std::to_string(options.reference) + "_" +
         std::to_string(test) + "_test_image_after_registration.txt";
}

std::string projectedImagePath(const EvalOptions& options, const std::string& runFolder, int test) {
  return runFolder + "/Projected_" + options.body + std::to_string(options.reference) + "_" + std::to_string(test) +
         ".png";
}

std::string resolveRunFolder(const EvalOptions& options) {
  namespace fs = std::filesystem;
  // Reports whether `folder` holds a registered control point file for any test, and stores the
  // latest write time among those files in `newest`.
  auto newestOutput = [&](const fs::path& folder, fs::file_time_type& newest) {
    bool any = false;
    for (int test : options.tests) {
      std::error_code error;
      const fs::path file = registeredControlPath(options, folder.string(), test);
      if (!fs::is_regular_file(file, error)) continue;
      const fs::file_time_type time = fs::last_write_time(file, error);
      // `any` guards the first assignment, so the starting value of `newest` never takes part in
      // the comparison.
      if (!any || time > newest) newest = time;
      any = true;
    }
    return any;
  };
  fs::file_time_type newest;
  // The given folder wins over its subfolders even when a subfolder holds newer output.
  if (newestOutput(options.runFolder, newest)) return options.runFolder;
  std::error_code error;
  if (!fs::is_directory(options.runFolder, error))
    throw InputError("--run: " + options.runFolder + " is not a folder");
  std::string best;
  fs::file_time_type bestTime;
  // The error_code overloads keep failures from throwing, and skip_permission_denied passes over
  // unreadable folders.
  for (fs::recursive_directory_iterator it(options.runFolder, fs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    // Any error during the walk ends it, keeping the best folder found so far.
    if (error) break;
    // Depth 0 is a child and depth 1 a grandchild; stopping recursion at depth 1 limits the search
    // to two levels, e.g. run/a/b is checked but run/a/b/c is not.
    if (it.depth() >= 1) it.disable_recursion_pending();
    if (!it->is_directory(error)) continue;
    fs::file_time_type time;
    // The comparison is strict, so on equal times the folder visited first stays.
    if (newestOutput(it->path(), time) && (best.empty() || time > bestTime)) {
      best = it->path().string();
      bestTime = time;
    }
  }
  if (best.empty())
    throw InputError("--run: no registered control points (" + options.controlName + "_" + options.body +
                     std::to_string(options.reference) + "_<test>_test_image_after_registration.txt) in " +
                     options.runFolder + " or the folders below it; run veldor with outputControlPts 1 and controlPts " +
                     options.controlName);
  return best;
}

std::vector<PairErrors> evaluateRun(const EvalOptions& options, const std::string& runFolder,
                                    std::ostream& notes) {
  std::vector<PairErrors> pairs;
  for (int test : options.tests) {
    const std::string truthPath = truthControlPath(options, test);
    // The truth file is read before the run output is checked, so a missing truth file fails even
    // for a failed pair, and its row count gives that pair's number of points.
    const std::vector<cv::Point2d> truth = readPointRows(truthPath, 4);
    const std::string registeredPath = registeredControlPath(options, runFolder, test);
    std::error_code error;
    if (!std::filesystem::is_regular_file(registeredPath, error)) {
      notes << "note: " << registeredPath << " is missing: test image " << test << " counts as a failed registration\n";
      // Only test and points are set; every other field of the failed pair keeps its default.
      PairErrors failed;
      failed.test = test;
      failed.points = static_cast<int>(truth.size());
      pairs.push_back(failed);
      continue;
    }
    try {
      pairs.push_back(pairErrors(test, truth, readPointRows(registeredPath, 2)));
    } catch (const InputError& mismatch) {
      // Rethrown with both paths, so the message names the pair whose files disagree.
      throw InputError(std::string(mismatch.what()) + " (" + registeredPath + " against " + truthPath + ")");
    }
  }
  return pairs;
}

}  // namespace veldor::tools
