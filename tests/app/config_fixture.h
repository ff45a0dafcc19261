#pragma once
// Configuration files for the application tests: a two-stage file as label/value lines, edited
// per case, and a scratch folder that is removed afterwards.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldor::testing {

inline const char* const kStamp = "2017-06-30 14.05.09";

/// A two-stage configuration, one label and its value(s) per line.
inline std::vector<std::string> twoStageConfigLines() {
  return {"imageFolder: data",
          "imageBodyName: img",
          "imageExtension: png",
          "initialTestImage: 1",
          "finalTestImage: 4",
          "simultaneousTestImages: 1",
          "referenceImage: 0",
          "externalMasks: 1",
          "mask: mask.png",
          "externalFeaturesMasks: 0",
          "featuresMask: features.png",
          "externalRegistrPts: 1",
          "registrationPts: points.txt",
          "outputFolder: runs",
          "camera1FOV: 45.7",
          "camera2FOV: 45.7",
          "initialEyeRadii: 12 12.5 11",
          "lensToCorneaDistRefImg: 10",
          "angleStep: 0.5",
          "swarms: 5",
          "ransacInitialization: 1",
          "psoStages: 2",
          "psoGenerations1: 200",
          "psoParticles1: 100",
          "searchSpaceRange1: 2 2 2 10 10 10 1 1 1 10 10 10",
          "psoGenerations2: 100",
          "psoParticles2: 50",
          "searchSpaceRange2: 0.5 0.5 0.5 2 2 2 0.25 0.25 0.25 5 5 5",
          "objFuncPercentage: 0.9",
          "outputProjectedImage: 1",
          "outputSphereFloatPts: 0",
          "outputImageFloatPts: 0",
          "outputIntermStuff: 0",
          "outputControlPts: 2",
          "controlPts: control",
          "genericFolderName: 0"};
}

/// The same file with `stages` stages: the first two stages of the two-stage file, or none.
inline std::vector<std::string> configLinesWithStages(int stages) {
  std::vector<std::string> lines = twoStageConfigLines();
  if (stages == 1) lines.erase(lines.begin() + 25, lines.begin() + 28);
  if (stages == 0) lines.erase(lines.begin() + 22, lines.begin() + 28);
  for (std::string& line : lines) {
    if (line.rfind("psoStages:", 0) == 0) line = "psoStages: " + std::to_string(stages);
  }
  return lines;
}

/// Replaces the value(s) on the line that starts with `label`.
inline void setValue(std::vector<std::string>& lines, const std::string& label, const std::string& value) {
  for (std::string& line : lines) {
    if (line.rfind(label + " ", 0) == 0) {
      line = label + " " + value;
      return;
    }
  }
  throw std::logic_error("no line for " + label);
}

/// Joins the lines with `separator`.
inline std::string joinLines(const std::vector<std::string>& lines, const std::string& separator = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + separator;
  return text;
}

/// Returns the whitespace-separated tokens of `text`.
inline std::vector<std::string> tokensOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

/// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldor_app_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// Writes `text` to `name` in the folder and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = path / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

  std::filesystem::path path;
};

}  // namespace veldor::testing
