#pragma once
// Generating one synthetic data set: the retina, the reference image, and per test image its true
// pose, its image, its true registration point pairs and its ten control points.

#include "synth/fundus_renderer.h"
#include "synth/realistic_data_set.h"
#include "synth/synthetic_views.h"
#include "synth/true_correspondences.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace veldor::tools {

/// Returns the data set of `options`: every image rendered through veldor's camera model (through the
/// true optics when options.realistic is on), and the true correspondences of every test image.
/// Deterministic for the options (seed included).
SyntheticDataSet generateDataSet(const SynthOptions& options);

}  // namespace veldor::tools
