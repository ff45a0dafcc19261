#pragma once
// Separable Gaussian blur of bands of scale-space rows, in float, with the arithmetic of the library's
// separable filter (horizontal pass first, taps accumulated in order with fused multiply-adds on
// machines that have them; reflect-101 borders at the level's edges).

#include "imaging/sift_level_rows.h"

#include <vector>

namespace veldor {

/// The taps of a Gaussian of the given sigma: size cvRound(8 sigma + 1) | 1, as the library chooses
/// for float images; `taps` holds all of them, left to right.
struct GaussianTaps {
  std::vector<float> taps;
  int radius = 0;
};

/// Returns the float Gaussian taps of `sigma` (pixels).
GaussianTaps gaussianTaps(double sigma);

/// Working memory of blurLevelRows, reused between calls.
struct BlurScratch {
  std::vector<float> horizontal;  // a ring of horizontally blurred source rows of one column tile
  std::vector<float> extended;    // one source row with its borders
};

/// Blurs the window dst holds of a level from src, which must hold every pixel the kernel reaches
/// (reflected at the level's edges).
void blurLevelRows(const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps, BlurScratch& scratch);

/// Fills dst's rows of the image `gray` (CV_32F) upsampled twice in each direction by bilinear
/// interpolation with the library's pixel-centre convention (level size 2 rows x 2 cols of gray).
void upsampleRows(const cv::Mat& gray, const LevelRows& dst);

}  // namespace veldor
