#pragma once
// Separable Gaussian blur of bands of scale-space rows, a few rows at a time, in float, with the
// arithmetic of the library's separable filter (horizontal pass first, taps accumulated in order with
// fused multiply-adds on machines that have them; reflect-101 borders at the level's edges).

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

/// The rows of an image (CV_32F, or CV_8U grey levels) upsampled twice in each direction by bilinear
/// interpolation with the library's pixel-centre convention (level size 2 rows x 2 cols of the image),
/// over a window of columns, made a row at a time (fastest in increasing order); working memory reused.
class UpsampledRows {
 public:
  /// Starts on `gray` (which must outlive the rows) over level columns [firstColumn, firstColumn +
  /// columnCount).
  void start(const cv::Mat& gray, int firstColumn, int columnCount);
  /// Returns level row y over the window's columns (indexed from its first column), valid until the
  /// next call.
  const float* row(int y);
  /// Writes level row y over the window's columns to `out`.
  void rowInto(int y, float* out);

 private:
  // Interpolates source row `sourceRow` across the window's columns into `out`.
  void interpolate(int sourceRow, std::vector<float>& out);

  cv::Mat gray_;
  int first_ = 0, end_ = 0;                // the window's level columns
  std::vector<float> upper_, lower_;       // source rows interpolated across
  int upperRow_ = -1, lowerRow_ = -1;      // which source rows they are
  std::vector<float> widened_, row_;
};

/// A blur of one level window into another done a few rows at a time, top down: its progress and
/// working memory (reused between blurs).
struct RowBlur {
  LevelRows src;
  LevelRows dst;
  const GaussianTaps* taps = nullptr;
  int done = 0;                   // dst rows before this one are blurred
  int blurred = 0;                // source rows before this one have been blurred horizontally
  std::vector<float> horizontal;  // holds the ring of horizontally blurred source rows
  float* ring = nullptr;          // the ring's first row, on a cache line within `horizontal`
  std::size_t ringStride = 0;     // floats from one ring row to the next, whole cache lines
  std::vector<float> extended;    // one source row with its borders
  UpsampledRows* upsampled = nullptr;  // when set, where the source rows come from (src holds none)
};

/// Starts blurring the window dst holds of a level from src, which must hold every pixel the kernel
/// reaches (reflected at the level's edges), or, when `upsampled` is given (started over src's
/// columns), from its rows over the window src describes. The taps must outlive the blur.
void startBlur(RowBlur& blur, const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps,
               UpsampledRows* upsampled = nullptr);

/// Blurs dst's rows up to `end` (exclusive; at most dst's end). Row y needs the source rows up to
/// min(rows - 1, y + radius).
void blurRowsUntil(RowBlur& blur, int end);

/// Blurs all of the window dst holds, as startBlur and blurRowsUntil do.
void blurLevelRows(const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps, RowBlur& blur);

/// Fills the window dst holds of the image `gray` (CV_32F, or CV_8U grey levels; level size that of
/// gray) with its pixels in float.
void copyRows(const cv::Mat& gray, const LevelRows& dst);

/// Fills the window dst holds of the image `gray` (CV_32F, or CV_8U grey levels) upsampled twice in
/// each direction, as UpsampledRows makes its rows.
void upsampleRows(const cv::Mat& gray, const LevelRows& dst);

}  // namespace veldor
