/*
 * Each append formats its line with the io/ formatter, takes the file's path from the run's
 * settings, and leaves the whole-or-nothing write and its reporting to appendWhole.
 */
#include "app/run_lines.h"

#include "app/run_files.h"
#include "io/output_file.h"

namespace veldor {

bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config) {
  return appendWhole(resultFilePath(fileTail, config), resultLine(pose, testIndex));
}

bool appendDistortionLine(const RunConfig& config, int testImageNumber, const PairLenses& lens) {
  return appendWhole(distortionFilePath(config), distortionLine(testImageNumber, lens));
}

bool appendVerdictLine(const RunConfig& config, const TestVerdict& verdict) {
  return appendWhole(verdictFilePath(config), verdictLine(verdict));
}

}  // namespace veldor
