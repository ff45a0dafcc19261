#pragma once
// Appending one test image's line to the run's result, distortion and verdict files, in the forms
// io/ writes and reads them. A line that cannot be appended whole is named, counted and taken back out:
// the lines before it stay as they were (a file the append created is removed).

#include "io/distortion_file.h"
#include "io/result_line.h"
#include "io/run_config.h"
#include "io/verdict_file.h"

#include <string>

namespace veldor {

/// Appends resultLine(pose, testIndex) to resultFilePath(fileTail, config), creating the file when
/// missing. Returns false after printing writeErrorMessage(path) when the line could not be written
/// whole; the file then keeps exactly its earlier lines (a file this call created is removed).
bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config);

/// Appends distortionLine(testImageNumber, lens) to distortionFilePath(config) (created when missing).
/// Returns false when the line could not be written whole.
bool appendDistortionLine(const RunConfig& config, int testImageNumber, const PairLenses& lens);

/// Appends verdictLine(verdict) to verdictFilePath(config) (created when missing). Returns false when the
/// line could not be written whole.
bool appendVerdictLine(const RunConfig& config, const TestVerdict& verdict);

}  // namespace veldor
