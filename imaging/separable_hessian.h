#pragma once
// The separable form of the Gaussian second-derivative filters: each 2-D kernel is the outer product
// of a row factor (along u, image rows) and a column factor (along v, image columns).
//   Kuu = [(u²/s² − 1) e(u) / (2π s⁴)] ⊗ [e(v)]
//   Kvv = [e(u) / (2π s⁴)] ⊗ [(v²/s² − 1) e(v)]
//   Kuv = [u e(u) / (2π s⁶)] ⊗ [v e(v)],    e(x) = exp(−x²/(2 s²))
// Every factor is even or odd, so only offsets 0..r are stored. The image is filtered in bands of
// rows so that the intermediate planes stay small and are reused from band to band and scale to scale.

#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

namespace veldor {

/// Output rows per band: the halo of 2r extra filtered rows costs little next to this.
constexpr int kHessianBandRows = 128;
/// Columns per segment of the pass across rows.
constexpr int kHessianSegmentColumns = 64;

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

/// One thread's working memory: the column-filtered rows of a band with its halo (row stride = image
/// columns) and one row of each derivative. Only grows, so later bands and scales reuse it.
struct HessianBandBuffers {
  std::vector<double> smooth;  // feeds Duu
  std::vector<double> second;  // feeds Dvv
  std::vector<double> first;   // feeds Duv
  std::vector<double> padded;  // one source row with reflected columns on both sides
  std::vector<int> sourceColumn;
  std::vector<double> duu;
  std::vector<double> duv;
  std::vector<double> dvv;
};

/// Returns the 1-D factors of scale sigma (pixels) with radius round(3 sigma).
SeparableHessianFactors separableHessianFactors(float sigma);

/// Filters along columns the source rows firstRow − r .. endRow − 1 + r (reflect-101 beyond the
/// image) of src (CV_64F, one channel) into buffers.
void filterBandAlongColumns(const cv::Mat& src, const SeparableHessianFactors& factors, int firstRow, int endRow,
                            HessianBandBuffers& buffers);

/// Writes buffers.duu/duv/dvv[0 .. endColumn − firstColumn) for the columns [firstColumn, endColumn) of
/// the output row bandRow of the band last filtered (0-based within the band): the row factors
/// applied across the filtered rows.
void combineBandSegment(const SeparableHessianFactors& factors, int bandRow, int cols, int firstColumn,
                        int endColumn, HessianBandBuffers& buffers);

/// Computes rows [firstRow, endRow) of Duu, Duv and Dvv of src at the scale of factors (correlation,
/// border reflect-101) in segments of kHessianSegmentColumns columns, calling
/// sink(row, firstColumn, endColumn, duu, duv, dvv) for each segment, where duu[k] belongs to column
/// firstColumn + k. Every pixel of the band is delivered exactly once.
template <class Sink>
void hessianBand(const cv::Mat& src, const SeparableHessianFactors& factors, int firstRow, int endRow,
                 HessianBandBuffers& buffers, Sink&& sink) {
  filterBandAlongColumns(src, factors, firstRow, endRow, buffers);
  // Column segments outermost: the filtered rows of one segment stay in cache while every output row
  // of the band passes over them.
  for (int firstColumn = 0; firstColumn < src.cols; firstColumn += kHessianSegmentColumns) {
    const int endColumn = std::min(src.cols, firstColumn + kHessianSegmentColumns);
    for (int row = firstRow; row < endRow; ++row) {
      combineBandSegment(factors, row - firstRow, src.cols, firstColumn, endColumn, buffers);
      sink(row, firstColumn, endColumn, buffers.duu.data(), buffers.duv.data(), buffers.dvv.data());
    }
  }
}

}  // namespace veldor
