#pragma once
// Test images that no registration can succeed on, for checking that tools report failures as such:
// uniform noise, or black.

#include "synth/synthetic_views.h"

#include <string>

namespace veldor::tools {

/// Replaces every test view's image by one of the same size and type: "noise" (every channel uniform
/// in 0..255, drawn from `seed`) or "black". Other kinds leave the views alone.
void replaceTestImages(SyntheticDataSet& data, const std::string& kind, unsigned seed);

}  // namespace veldor::tools
