#pragma once
// The library's square erosions and dilations applied one step after the other: the plain form of a
// band-wise morphology sequence, for tests and benchmarks.

#include "imaging/binary_morphology.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor::testing {

/// Returns `map` after each step in turn as the library's erosion or dilation by `radius` iterations
/// of the 3 x 3 square, with its neutral constant border; map is unchanged.
cv::Mat libraryMorphology(const cv::Mat& map, const std::vector<MorphologyStep>& steps);

}  // namespace veldor::testing
