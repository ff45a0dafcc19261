#pragma once
// The SIFT descriptor of one keypoint: a 4 x 4 grid of 8-bin gradient orientation histograms around it,
// turned to its orientation, trilinearly interpolated, clamped at 0.2 of its norm and scaled to the
// whole numbers 0..255, in the library's order and arithmetic.

#include "imaging/sift_level_rows.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

constexpr int kSiftDescriptorLength = 128;

/// Working memory of the gradient samples, reused between keypoints.
struct GradientScratch {
  std::vector<float> x, y, orientation, weight, rowBin, columnBin, histogram, raw;
  /// Makes room for `samples` samples and `bins` histogram entries.
  void reserve(int samples, int bins);
};

/// Returns the radius in level pixels of the window a descriptor of half-size `scale` (level pixels)
/// reads, clipped to the level's diagonal.
int siftDescriptorRadius(float scale, int levelRows, int levelCols);

/// Writes the 128 descriptor values of the keypoint at `point` (level pixels) with orientation
/// `angle` (degrees, counter-clockwise in the image as the descriptor turns it) and half-size `scale`
/// (level pixels) on `level` to `out`. The level must hold the rows point.y +- (radius + 1).
void siftDescriptor(const LevelRows& level, cv::Point2f point, float angle, float scale, float* out,
                    GradientScratch& scratch);

}  // namespace veldor
