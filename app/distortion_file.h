#pragma once
// The lens behind each test image's results: <body><ref>_distortion.txt, one line per test image,
// "test-index k1 k2" (k2 the later column, so that readers of the first two columns read it as before).

#include "app/run_config.h"

namespace veldor {

/// Appends "test k1 k2" and a line end to the distortion file (created when missing). Returns false when
/// the line could not be written whole: it is named, counted and taken back out (earlier lines stay).
bool appendDistortionLine(const RunConfig& config, int testImageNumber, const Lens& lens);

/// Returns the lens of test image `test` in a distortion file: its last line of that index, k2 read as 0
/// from a line without it (files of one coefficient); no distortion when the file or the line is missing.
Lens readDistortionLine(const std::string& distortionPath, int test);

}  // namespace veldor
