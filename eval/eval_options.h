#pragma once
// The settings of one evaluation.

#include <string>
#include <vector>

namespace veldor::tools {

/// Where a run's output and its ground truth are, and what to write.
struct EvalOptions {
  std::string runFolder;    // a veldor output folder, or a folder holding such folders (newest is used)
  std::string truthFolder;  // the data set: images and ground-truth control point files
  std::string body = "img";
  int reference = 0;
  std::vector<int> tests{1};
  std::string controlName = "control_points";
  std::string extension = "png";
  bool extensionGiven = false;  // --extension given: it overrides the run's own image extension
  std::string csvPath;      // per-pair table; the success curve goes next to it (empty: none)
  std::string plotsFolder;  // success-rate curve and per-pair pictures (empty: none)
};

}  // namespace veldor::tools
