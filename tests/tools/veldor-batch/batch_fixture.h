#pragma once
// Scratch folders, small generated files and configurations, and programs run with a time limit, for
// the veldor-batch tests.

#include "tools/veldor-batch/child_process.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace veldor::batch::testing {

/// Returns an empty scratch folder named after `name` under the temporary folder.
inline std::string scratchFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("veldor_batch_test_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

/// Writes `text` to `path`, creating its folder.
inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

/// Returns the whole file at `path` ("" when it cannot be read).
inline std::string readFile(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

/// Writes a 64 x 64 grey noise image (seeded by `seed`) to `path`.
inline void writeImage(const std::string& path, int seed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  cv::Mat image(64, 64, CV_8UC1);
  cv::RNG rng(static_cast<uint64_t>(seed));
  rng.fill(image, cv::RNG::UNIFORM, 0, 255);
  cv::imwrite(path, image);
}

/// Returns a valid veldor configuration with `stages` stages (and the randomSeed entry when asked).
inline std::string configurationText(int stages, bool seed = false) {
  std::string text =
      "imageFolder: data\nimageBodyName: img\nimageExtension: png\ninitialTestImage: 1\nfinalTestImage: 1\n"
      "simultaneousTestImages: 1\nreferenceImage: 0\nexternalMasks: 0\nmask: mask_\nexternalFeaturesMasks: 0\n"
      "featuresMask: features_\nexternalRegistrPts: 0\nregistrationPts: points\noutputFolder: runs\n"
      "camera1FOV: 45\ncamera2FOV: 45\ninitialEyeRadii: 12 12 12\nlensToCorneaDistRefImg: 10\nangleStep: 1\n"
      "swarms: 1\nransacInitialization: 1\npsoStages: " + std::to_string(stages) + "\n";
  for (int s = 1; s <= stages; ++s)
    text += "psoGenerations" + std::to_string(s) + ": 20\npsoParticles" + std::to_string(s) +
            ": 30\nsearchSpaceRange" + std::to_string(s) + ": 2 2 2 10 10 10 1 1 1 10 10 10\n";
  text += "objFuncPercentage: 0.9\noutputProjectedImage: 0\noutputSphereFloatPts: 0\noutputImageFloatPts: 0\n"
          "outputIntermStuff: 0\noutputControlPts: 0\ncontrolPts: control_points\ngenericFolderName: 1\n";
  if (seed) text += "randomSeed: 7\n";
  return text;
}

/// Returns the configuration of a quick search that registers small generated pairs well: one small
/// stage without a RANSAC start, randomSeed 7.
inline std::string quickSearchConfigurationText() {
  std::string text = configurationText(1, true);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"ransacInitialization: 1", "ransacInitialization: 0"},
           {"psoGenerations1: 20", "psoGenerations1: 40"},
           {"psoParticles1: 30", "psoParticles1: 80"},
           {"searchSpaceRange1: 2 2 2 10 10 10 1 1 1 10 10 10", "searchSpaceRange1: 1 1 1 6 6 6 2 2 2 10 10 10"}})
    text.replace(text.find(from), from.size(), to);
  return text;
}

/// Runs `argv` in `folder` with a time limit; returns its exit status, its output (standard output and
/// error) in `output`.
inline int runIn(const std::string& folder, const std::vector<std::string>& argv, std::string& output,
                 double seconds = 300) {
  const std::string log = folder + "/command.log";
  std::filesystem::remove(log);
  const ProcessEnd end = waitForProcess(startProcess(argv, folder, {}, log), seconds);
  output = readFile(log);
  return end.status;
}

}  // namespace veldor::batch::testing

namespace veldor::batch {

// The fixtures by their short names in every batch test.
using testing::readFile;
using testing::runIn;
using testing::scratchFolder;
using testing::writeFile;
using testing::writeImage;

}  // namespace veldor::batch
