#pragma once
// The lens coefficient behind each test image's results: <body><ref>_distortion.txt, one line per test
// image, "test-index k1".

#include "app/run_config.h"

namespace veldor {

/// Appends "test k1" and a line end to the distortion file (created when missing). Returns false when
/// the line could not be written whole: it is named, counted and taken back out (earlier lines stay).
bool appendDistortionLine(const RunConfig& config, int testImageNumber, double k1);

}  // namespace veldor
