/*
 * Turns finished veldor run folders into lens-calibration pairs. calibrationPairsOfRun first
 * checks that the run is complete and reads its configuration copy. It then points the
 * configuration at the image folder found by imageFolderOf and at the run folder itself, so the
 * path helpers that follow resolve there. For each chosen test image it builds one pair from that
 * test's correspondence file, solved pose, distortion line and the two cameras built by cameraOf.
 * readRunList parses a list file into RunToCalibrate entries, which main.cpp merges with its --run
 * folders. Every problem is reported by throwing InputError.
 */
#include "tools/veldor-calibrate/run_pairs.h"

#include "io/config_reader.h"
#include "io/distortion_file.h"
#include "io/result_line.h"
#include "app/run_files.h"
#include "eval/run_settings.h"
#include "geometry/input_error.h"
#include "io/point_files.h"
#include "imaging/field_of_view.h"
#include "imaging/image_loading.h"
#include "pose/stage_ranges.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>

namespace veldor::tools {

namespace fs = std::filesystem;

namespace {

// The folder of the run's images: as written in its configuration when the reference image is there,
// else the first folder above the run that holds it (a run folder lies in <imageFolder>/<outputFolder>).
std::string imageFolderOf(const RunConfig& config, const fs::path& runFolder) {
  // The reference file name is built from the configuration; for example, body "img", reference 0
  // and extension "png" give "img0.png".
  const std::string reference = config.imageBodyName + std::to_string(config.referenceImage) + "." +
                                config.imageExtension;
  // The configured folder wins whenever it holds the reference image, even if a folder above the
  // run also holds it.
  if (fs::exists(fs::path(config.imageFolder) / reference)) return config.imageFolder;
  // The search climbs from the run's parent and stops at an empty path or the root, so the root is
  // never searched. For example, /data/set/out/run1 checks /data/set/out, then /data/set, then
  // /data.
  for (fs::path up = runFolder.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
    if (fs::exists(up / reference)) return up.string();
  }
  throw InputError("the reference image " + reference + " of the run " + runFolder.string() +
                   " is neither in its image folder " + config.imageFolder + " nor in a folder above the run");
}

// Reads the image in colour and pairs it with a mask: the external mask file when the
// configuration asks for external masks, otherwise a mask built from the image. The caller picks
// the field of view: camera1FOV for the reference image, camera2FOV for test images.
CameraModel cameraOf(const RunConfig& config, int imageNumber, float fovDegrees) {
  const std::string path = imagePath(config, imageNumber);
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  if (image.empty()) throw InputError(readErrorMessage(path));
  cv::Mat mask;
  if (config.externalMasks) {
    const std::string maskPath = externalMaskPath(config.imageFolder, config.mask, imageNumber);
    mask = cv::imread(maskPath, cv::IMREAD_GRAYSCALE);
    if (mask.empty()) throw InputError(readErrorMessage(maskPath));
  } else {
    mask = buildDefaultMask(image);
  }
  return buildDiscCentredCamera(fovDegrees, config.lensToCorneaDistRefImg, kPixelSize, image, mask, path);
}

}  // namespace

std::vector<CalibrationPair> calibrationPairsOfRun(const RunToCalibrate& run) {
  const fs::path folder(run.runFolder);
  // The presence of execution_time.txt is what marks a run as complete; a folder without it is
  // rejected before anything else is read.
  if (!fs::exists(folder / "execution_time.txt")) {
    throw InputError("the run folder " + run.runFolder + " is not complete (it holds no execution_time.txt)");
  }
  RunConfig config;
  // Whatever readConfiguration echoes goes into this stream and is then dropped.
  std::ostringstream echo;
  readConfiguration((folder / "config_parameters.cfg").string(), config, echo);
  // These two overrides must come before resultFilePath, correspondenceOutputPath and cameraOf,
  // which all resolve their files through config.
  config.imageFolder = imageFolderOf(config, folder);
  config.outputFolder = run.runFolder;

  const std::string resultsPath = resultFilePath("results.txt", config);
  const std::optional<std::vector<int>> indices = readResultIndices(resultsPath);
  if (!indices) throw InputError(readErrorMessage(resultsPath));
  // The set drops duplicate indices and sorts them, so pairs always come out in ascending test
  // order.
  std::set<int> tests(indices->begin(), indices->end());
  if (tests.empty()) throw InputError(resultsPath + " holds no result line");
  // Every requested test must have a result line; only then does the request replace the full
  // list, and duplicates in it collapse.
  if (!run.tests.empty()) {
    for (int test : run.tests) {
      if (!tests.count(test)) {
        throw InputError(resultsPath + " holds no result line of test image " + std::to_string(test));
      }
    }
    tests = std::set<int>(run.tests.begin(), run.tests.end());
  }

  // The reference camera is built once and copied into every pair of this run.
  const CameraModel referenceCamera = cameraOf(config, config.referenceImage, config.camera1FOV);
  std::vector<CalibrationPair> pairs;
  for (int test : tests) {
    CalibrationPair pair;
    const std::string base = run.name.empty() ? folder.filename().string() : run.name;
    // Naming example: for folder "run1" with no name and tests {1, 2}, the pairs are "run1-1" and
    // "run1-2". A name of "eyeA" with a single test gives just "eyeA", while an empty name with a
    // single test still gives "run1-1".
    pair.name = tests.size() == 1 && !run.name.empty() ? base : base + "-" + std::to_string(test);
    pair.camera = run.camera;
    const PointPairs correspondences = readPointPairs(correspondenceOutputPath(config, test));
    pair.referencePixels = correspondences.first;
    pair.testPixels = correspondences.second;
    pair.referenceCamera = referenceCamera;
    pair.testCamera = cameraOf(config, test, config.camera2FOV);
    const std::optional<EyePose> pose = readSolvedPose(resultsPath, test);
    if (!pose) throw InputError(resultsPath + ": the result line of test image " + std::to_string(test) + " is malformed");
    pair.pose = *pose;
    pair.lens = readDistortionLine(distortionFilePath(config), test);
    // buildStageRanges is given this one pose, so element 0 is this pose's box within the first
    // search range.
    pair.box = buildStageRanges({pair.pose}, config.searchSpaceRange[0]).at(0);
    pairs.push_back(pair);
  }
  return pairs;
}

std::vector<RunToCalibrate> readRunList(const std::string& path) {
  std::ifstream file(path);
  // The directory check is needed because opening a directory as a stream can succeed on some
  // platforms.
  if (!file || fs::is_directory(path)) throw InputError(readErrorMessage(path));
  const fs::path base = fs::path(path).parent_path();
  std::vector<RunToCalibrate> runs;
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    std::istringstream words(line);
    RunToCalibrate run;
    // Blank lines fail at the std::ws extraction and '#' lines are caught by the peek; both are
    // skipped. std::quoted lets a quoted folder contain blanks.
    if (!(words >> std::ws) || words.peek() == '#' || !(words >> std::quoted(run.runFolder))) continue;
    // A relative folder is taken from the list file's own folder, not from the current working
    // directory.
    if (fs::path(run.runFolder).is_relative()) run.runFolder = (base / run.runFolder).string();
    // When a word is missing, extraction stops and the defaults remain: an empty name and camera
    // "default". A missing name therefore also leaves the camera unread.
    words >> run.name >> run.camera;
    std::string extra;
    // A fourth word on a line is an error and is reported with its line number.
    if (words >> extra) {
      throw InputError(path + ":" + std::to_string(number) + ": '" + extra +
                       "' follows the camera; a line is run_folder [name [camera]]");
    }
    runs.push_back(run);
  }
  return runs;
}

}  // namespace veldor::tools
