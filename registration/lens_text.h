#pragma once
// How a registration names the cameras' lenses in what it prints.

#include "geometry/lens_distortion.h"

#include <string>

namespace veldor {

/// Returns "lens k1 A k2 B" for one lens shared by both cameras, or "reference lens k1 A k2 B, test
/// lens k1 C k2 D" when the test camera's differs.
std::string lensText(const PairLenses& lens);

/// Returns lensText with a capital first letter, to open a line.
std::string capitalisedLensText(const PairLenses& lens);

}  // namespace veldor
