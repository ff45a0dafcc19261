/*
 * Derives a run folder's file paths by passing one fixed naming record to veldor's run-file naming
 * functions, and reads that folder's verdict and distortion files. Both runOutputs and
 * mappedControlPointsPath go through namingRecord, so their paths match those of a run with body
 * "img" and reference 0.
 */
#include "tools/veldor-batch/run_outputs.h"

#include "app/run_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor::batch {

namespace {

// The settings that name a task's run files: body "img", reference 0, control points "control_points".
RunConfig namingRecord(const std::string& folder) {
  RunConfig config;
  config.outputFolder = folder;
  config.imageBodyName = "img";
  config.referenceImage = 0;
  config.controlPts = "control_points";
  return config;
}

}  // namespace

RunOutputs runOutputs(const std::string& folder) {
  const RunConfig config = namingRecord(folder);
  RunOutputs run;
  run.folder = folder;
  run.verdicts = verdictFilePath(config);
  run.results = resultFilePath("results.txt", config);
  run.distortion = distortionFilePath(config);
  run.executionTime = executionTimePath(config);
  run.configuration = configurationCopyPath(config);
  return run;
}

std::string mappedControlPointsPath(const RunOutputs& run, int test) {
  return controlPointsOutputStem(namingRecord(run.folder), test) + "_test_image_after_registration.txt";
}

std::vector<TestVerdict> runVerdicts(const RunOutputs& run) {
  std::error_code error;
  // A missing verdict file gives an empty list, not an error. The error_code overload does not
  // throw, so a folder that cannot be checked also counts as having no verdicts.
  if (!std::filesystem::exists(run.verdicts, error)) return {};
  return readVerdictFile(run.verdicts);
}

std::vector<double> lensCoefficients(const RunOutputs& run, int test) {
  std::ifstream file(run.distortion);
  std::vector<double> found;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream numbers(line);
    int index = 0;
    // Lines whose leading integer is not `test` are skipped. A later matching line replaces an
    // earlier one, so the last line wins. A matching line with no numbers after its index keeps
    // the earlier result. An unreadable file never enters the loop and gives an empty result.
    if (!(numbers >> index) || index != test) continue;
    std::vector<double> coefficients;
    for (double value; numbers >> value;) coefficients.push_back(value);
    if (!coefficients.empty()) found = coefficients;
  }
  return found;
}

}  // namespace veldor::batch
