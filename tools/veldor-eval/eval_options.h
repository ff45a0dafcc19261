#pragma once
// The settings of one evaluation and their command line.

#include "tools/common/cli_arguments.h"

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

/// Returns the usage text of veldor-eval.
inline std::string evalUsage() {
  return "usage: veldor-eval --run DIR --truth DIR [--body img] [--reference 0] [--tests 1..N]\n"
         "                   [--control-name control_points] [--extension png] [--csv FILE] [--plots DIR]\n"
         "       veldor-eval --table SUITE.csv [--markdown FILE]   (the accuracy suite's table)\n"
         "  --run is a veldor output folder, or a folder above it (the newest run found is used);\n"
         "  the run must have written its control points (outputControlPts 1). The images are read with\n"
         "  the run's own extension unless --extension is given; the checkerboards and blends map every\n"
         "  reference pixel through the run's solved eye (and its lens distortion, when it wrote one).\n";
}

/// Returns the options of a veldor-eval command line. Throws InputError naming the option and the
/// problem for a missing --run or --truth or a bad index.
inline EvalOptions parseEvalOptions(int argc, const char* const* argv) {
  const ParsedArguments parsed = parseArguments(
      argc, argv, {"run", "truth", "body", "reference", "tests", "control-name", "extension", "csv", "plots"}, {});
  EvalOptions options;
  options.runFolder = optionText(parsed, "run", "");
  options.truthFolder = optionText(parsed, "truth", "");
  if (options.runFolder.empty()) throw InputError("option --run DIR is required");
  if (options.truthFolder.empty()) throw InputError("option --truth DIR is required");
  options.body = optionText(parsed, "body", "img");
  const long reference = parseInteger(optionText(parsed, "reference", "0"), "--reference");
  if (reference < 0) throw InputError("--reference: image indices are non-negative");
  options.reference = static_cast<int>(reference);
  options.tests = parseIndexList(optionText(parsed, "tests", "1"), "--tests");
  options.controlName = optionText(parsed, "control-name", "control_points");
  if (options.controlName.empty()) throw InputError("--control-name: the name must not be empty");
  options.extension = optionText(parsed, "extension", "png");
  options.extensionGiven = parsed.values.count("extension") > 0;
  options.csvPath = optionText(parsed, "csv", "");
  options.plotsFolder = optionText(parsed, "plots", "");
  return options;
}

}  // namespace veldor::tools
