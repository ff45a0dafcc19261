#pragma once
// A sequence of erosions and dilations by squares, applied band by band: each band of rows runs the
// whole sequence in a thread's own cache, reading as many rows beyond the band as the sequence reaches.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// One step of a morphology sequence: the smallest (erosion) or largest (dilation) value over the
/// (2 radius + 1)-pixel square around each pixel, pixels beyond the image not counting. Equal to
/// `radius` iterations of the 3 x 3 square with the library's neutral constant border.
struct MorphologyStep {
  bool dilate = false;
  int radius = 1;
};

/// Returns `map` (CV_8UC1) after `steps` in order, as a new plane of map's size; map is unchanged.
cv::Mat applyMorphology(const cv::Mat& map, const std::vector<MorphologyStep>& steps);

}  // namespace veldor
