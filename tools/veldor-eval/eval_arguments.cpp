/*
 * Provides veldor-eval's usage text and turns its command line into EvalOptions. Each unset option
 * gets its default, and InputError is thrown for a missing --run or --truth, a negative
 * --reference, a bad index list or an empty --control-name.
 */
#include "tools/veldor-eval/eval_arguments.h"

namespace veldor::tools {

std::string evalUsage() {
  return "usage: veldor-eval --run DIR --truth DIR [--body img] [--reference 0] [--tests 1..N]\n"
         "                   [--control-name control_points] [--extension png] [--csv FILE] [--plots DIR]\n"
         "       veldor-eval --table SUITE.csv [--markdown FILE]   (the accuracy suite's table)\n"
         "  --run is a veldor output folder, or a folder above it (the newest run found is used);\n"
         "  the run must have written its control points (outputControlPts 1). The images are read with\n"
         "  the run's own extension unless --extension is given; the checkerboards and blends map every\n"
         "  reference pixel through the run's solved eye (and its lens distortion, when it wrote one).\n";
}

EvalOptions parseEvalOptions(int argc, const char* const* argv) {
  const ParsedArguments parsed = parseArguments(
      argc, argv, {"run", "truth", "body", "reference", "tests", "control-name", "extension", "csv", "plots"}, {});
  EvalOptions options;
  options.runFolder = optionText(parsed, "run", "");
  options.truthFolder = optionText(parsed, "truth", "");
  if (options.runFolder.empty()) throw InputError("option --run DIR is required");
  if (options.truthFolder.empty()) throw InputError("option --truth DIR is required");
  options.body = optionText(parsed, "body", "img");
  // parseInteger returns a long, and the value is checked for a negative sign before it is
  // narrowed to int.
  const long reference = parseInteger(optionText(parsed, "reference", "0"), "--reference");
  if (reference < 0) throw InputError("--reference: image indices are non-negative");
  options.reference = static_cast<int>(reference);
  // With no --tests the list is the single test image 1.
  options.tests = parseIndexList(optionText(parsed, "tests", "1"), "--tests");
  options.controlName = optionText(parsed, "control-name", "control_points");
  if (options.controlName.empty()) throw InputError("--control-name: the name must not be empty");
  options.extension = optionText(parsed, "extension", "png");
  // The default and a given "png" are the same text, so whether the option was given is recorded
  // separately.
  options.extensionGiven = parsed.values.count("extension") > 0;
  // An empty csvPath or plotsFolder means that output is not written.
  options.csvPath = optionText(parsed, "csv", "");
  options.plotsFolder = optionText(parsed, "plots", "");
  return options;
}

}  // namespace veldor::tools
