// veldor-calibrate: one lens per camera from the run folders of a data set's registered pairs (see
// README, "Registering your own photographs"), written as a lens file.

#include "io/lens_file.h"
#include "pose/lens_calibration.h"
#include "tools/common/cli_arguments.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-calibrate/run_pairs.h"

#include <iostream>

namespace {

using namespace veldor::tools;

std::string usage() {
  return "usage: veldor-calibrate --out LENS_FILE (--run RUN_FOLDER... | --list FILE) [--camera NAME]\n"
         "                        [--failed-median 3]\n"
         "  Fits one lens (k1, k2) per camera jointly over the registered pairs of complete veldor run\n"
         "  folders (every test image of each), each pair's pose and eye refitted from its result, and\n"
         "  writes the lens file. --run folders belong to --camera (default 'default'); a --list file names\n"
         "  one run a line, 'run_folder [name [camera]]' (the folder in double quotes when it holds\n"
         "  blanks). Pairs whose median reprojection error is above --failed-median px at their own\n"
         "  registration, or that the shared lens explains much worse than their own, are left out and\n"
         "  named. Prints the lens file: each camera's lens, its spread and the pairs used and left out.\n"
         "  Exit status 0 when every camera has a lens, 2 when one has none.\n";
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("veldor-calibrate", usage(), argc, argv, [&] {
    const ParsedArguments parsed = parseArguments(argc, argv, {"out", "run", "list", "camera", "failed-median"}, {});
    const std::string outPath = optionText(parsed, "out", "");
    if (outPath.empty()) throw veldor::InputError("option --out LENS_FILE is required");
    std::vector<RunToCalibrate> runs;
    if (parsed.values.count("run")) {
      for (const std::string& folder : parsed.values.at("run")) {
        RunToCalibrate run;
        run.runFolder = folder;
        run.camera = optionText(parsed, "camera", "default");
        runs.push_back(run);
      }
    }
    const std::string list = optionText(parsed, "list", "");
    if (!list.empty()) {
      for (const RunToCalibrate& run : readRunList(list)) runs.push_back(run);
    }
    if (runs.empty()) throw veldor::InputError("no run folder given: name them with --run or --list");
    veldor::CalibrationOptions options;
    options.failedMedianError = parseReal(optionText(parsed, "failed-median", "3"), "--failed-median");
    if (!(options.failedMedianError > 0.0)) throw veldor::InputError("--failed-median: it must be above 0");

    std::vector<veldor::CalibrationPair> pairs;
    for (const RunToCalibrate& run : runs) {
      for (veldor::CalibrationPair& pair : calibrationPairsOfRun(run)) pairs.push_back(std::move(pair));
    }
    const std::vector<veldor::LensCalibration> calibrations = veldor::calibrateLensPerCamera(pairs, options);
    std::cout << veldor::lensFileText(calibrations);
    if (!veldor::writeLensFile(calibrations, outPath)) return 1;
    for (const veldor::LensCalibration& c : calibrations)
      if (!c.solved) return 2;
    return 0;
  });
}
