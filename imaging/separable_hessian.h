#pragma once
// The separable form of the Gaussian second-derivative filters: each 2-D kernel is the outer product
// of a row factor (along u, image rows) and a column factor (along v, image columns).
//   Kuu = [(u²/s² − 1) e(u) / (2π s⁴)] ⊗ [e(v)]
//   Kvv = [e(u) / (2π s⁴)] ⊗ [(v²/s² − 1) e(v)]
//   Kuv = [u e(u) / (2π s⁶)] ⊗ [v e(v)],    e(x) = exp(−x²/(2 s²))
// Every factor is even or odd, so only offsets 0..r are stored.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// The 1-D factors of one scale, indexed by the offset t = 0..radius (double precision).
struct SeparableHessianFactors {
  int radius = 0;
  std::vector<double> columnSmooth;  // e(t)
  std::vector<double> columnSecond;  // (t²/s² − 1) e(t)
  std::vector<double> columnFirst;   // t e(t)                 (odd)
  std::vector<double> rowSecond;     // (t²/s² − 1) e(t) / (2π s⁴)
  std::vector<double> rowSmooth;     // e(t) / (2π s⁴)
  std::vector<double> rowFirst;      // t e(t) / (2π s⁶)       (odd)
};

/// The three images after the pass along columns (CV_64F, the source's size).
struct ColumnFiltered {
  cv::Mat smooth;  // feeds Duu
  cv::Mat second;  // feeds Dvv
  cv::Mat first;   // feeds Duv
};

/// Returns the 1-D factors of scale sigma (pixels) with radius round(3 sigma).
SeparableHessianFactors separableHessianFactors(float sigma);

/// Returns src (CV_64F, one channel) correlated along each row with the three column factors, border
/// reflect-101. Rows run in parallel (OpenMP).
ColumnFiltered filterAlongColumns(const cv::Mat& src, const SeparableHessianFactors& factors);

/// Writes row `row` of Duu, Duv and Dvv (cols values each): the correlation of the column-filtered
/// images with the row factors across rows, border reflect-101. Thread-safe for distinct rows.
void hessianRow(const ColumnFiltered& filtered, const SeparableHessianFactors& factors, int row,
                double* duu, double* duv, double* dvv);

}  // namespace veldor
