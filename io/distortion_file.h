#pragma once
// The lens behind each test image's results: <body><ref>_distortion.txt, one line per test image,
// "test-index k1 k2" (k2 the later column, so that readers of the first two columns read it as before);
// where the test camera had a lens of its own, k1 k2 are the reference camera's and the test camera's
// follow, "test-index k1 k2 test-k1 test-k2".

#include "geometry/lens_distortion.h"

#include <string>

namespace veldor {

/// Returns the line of test image `testImageNumber`: "test k1 k2" (and " test-k1 test-k2" when the cameras'
/// lenses differ) and a line end, each coefficient converted to float and written with six significant digits.
std::string distortionLine(int testImageNumber, const PairLenses& lens);

/// Returns the lenses of test image `test` in a distortion file: its last line of that index, k2 read as
/// 0 from a line without it (files of one coefficient), the test camera's lens the reference camera's
/// unless the line holds both; no distortion when the file or the line is missing.
PairLenses readDistortionLine(const std::string& distortionPath, int test);

}  // namespace veldor
