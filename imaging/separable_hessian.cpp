/*
 * Computes three Gaussian second-derivative responses of a double-precision image, band of rows by
 * band of rows, with separable filters. separableHessianFactors tabulates the half-kernels for one
 * sigma; filterBandAlongColumns then filters every row of a band, plus radius rows of margin on
 * each side, horizontally into three planes of HessianBandBuffers; combineBandSegment filters
 * those planes vertically for one output row and a run of columns into the buffers' duu, duv and
 * dvv. The two calls must use the same factors and band, and each segment's results replace the
 * previous one's.
 */
#include "imaging/separable_hessian.h"

#include "imaging/hessian.h"

#include <opencv2/core/base.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

// The two filter loops are also compiled for AVX2 and chosen at load time on processors that have it.
// Without FMA the wide code performs exactly the same roundings as the baseline, so results do not
// depend on the processor.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VELDOR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
// Forced inlining puts the tap helpers inside each clone, so they are compiled with the clone's
// instructions instead of only for the baseline.
#define VELDOR_INLINE_TAPS __attribute__((always_inline)) inline
#else
#define VELDOR_WIDE_VECTORS
#define VELDOR_INLINE_TAPS inline
#endif

namespace veldor {
namespace {

// Output columns each pass accumulates in registers at once: two vectors of four doubles.
constexpr int kLanes = 8;
using Vec4 = double __attribute__((vector_size(4 * sizeof(double))));

// Declared here so the exported filters below can call them; the definitions follow at the end.
template <int lanes>
VELDOR_INLINE_TAPS void columnTaps(const double* centre, int radius, const double* smoothFactor,
                                   const double* secondFactor, const double* firstFactor, double* smooth,
                                   double* second, double* first);
template <int lanes>
VELDOR_INLINE_TAPS void rowTaps(const double* smooth, const double* second, const double* first,
                                std::ptrdiff_t stride, const SeparableHessianFactors& factors, double* duu,
                                double* duv, double* dvv);
VELDOR_INLINE_TAPS void columnTaps8(const double* centre, int radius, const double* smoothFactor,
                                    const double* secondFactor, const double* firstFactor, double* smooth,
                                    double* second, double* first);
VELDOR_INLINE_TAPS void rowTaps8(const double* smooth, const double* second, const double* first,
                                 std::ptrdiff_t stride, const SeparableHessianFactors& factors, double* duu,
                                 double* duv, double* dvv);

}  // namespace

// Only taps 0..radius are kept: each kernel is symmetric or antisymmetric about its centre, and
// the tap loops pair offsets +t and −t. For sigma 1, tap 0 gives smooth 1, second −1, first 0; tap
// 1 gives smooth about 0.607, second 0, first about 0.607.
SeparableHessianFactors separableHessianFactors(float sigma) {
  SeparableHessianFactors factors;
  const int radius = hessianKernelRadius(sigma);
  factors.radius = radius;
  const double s = sigma;
  const double s2 = s * s;
  // norm4 = 1/(2πσ⁴) and norm6 = 1/(2πσ⁶) are the whole normalisation of the two-dimensional
  // products; they sit in the row factors only, so the column pass stays unscaled. For sigma 1
  // both are about 0.159.
  const double norm4 = 1.0 / (2.0 * CV_PI * s2 * s2);
  const double norm6 = norm4 / s2;
  for (int t = 0; t <= radius; ++t) {
    const double x = t;
    const double e = std::exp(-(x * x) / (2.0 * s2));
    // (t²/σ² − 1)·e is the second derivative of e up to the factor 1/σ², which norm4 supplies.
    const double second = (x * x / s2 - 1.0) * e;
    factors.columnSmooth.push_back(e);
    factors.columnSecond.push_back(second);
    factors.columnFirst.push_back(x * e);
    factors.rowSecond.push_back(second * norm4);
    factors.rowSmooth.push_back(e * norm4);
    factors.rowFirst.push_back(x * e * norm6);
  }
  return factors;
}

VELDOR_WIDE_VECTORS void filterBandAlongColumns(const cv::Mat& src, const SeparableHessianFactors& factors, int firstRow, int endRow,
                            HessianBandBuffers& buffers) {
  CV_Assert(src.type() == CV_64FC1);
  const int rows = src.rows;
  const int cols = src.cols;
  const int radius = factors.radius;
  // The band carries radius extra filtered rows above and below, which the vertical pass of
  // combineBandSegment reads. Example: rows 0..32 with radius 4 give 40 filtered rows, the first
  // four reflected from rows 4, 3, 2, 1.
  const int bandRows = endRow - firstRow + 2 * radius;
  const std::size_t planeSize = static_cast<std::size_t>(bandRows) * cols;
  // Grow only: a smaller band or scale reuses the memory already touched.
  if (buffers.smooth.size() < planeSize) {
    buffers.smooth.resize(planeSize);
    buffers.second.resize(planeSize);
    buffers.first.resize(planeSize);
  }
  if (buffers.padded.size() < static_cast<std::size_t>(cols + 2 * radius)) {
    buffers.padded.resize(cols + 2 * radius);
    buffers.sourceColumn.resize(cols + 2 * radius);
  }
  // The segment outputs hold kHessianSegmentColumns values, so combineBandSegment's endColumn −
  // firstColumn must not exceed it.
  if (buffers.duu.size() < static_cast<std::size_t>(kHessianSegmentColumns)) {
    buffers.duu.resize(kHessianSegmentColumns);
    buffers.duv.resize(kHessianSegmentColumns);
    buffers.dvv.resize(kHessianSegmentColumns);
  }
  // Maps each padded position to its source column with reflect-101 borders, once per band instead
  // of per row. Example: radius 2 and 10 columns map positions 0, 1 to columns 2, 1 and positions
  // 12, 13 to columns 8, 7.
  for (int k = 0; k < cols + 2 * radius; ++k) {
    buffers.sourceColumn[k] = cv::borderInterpolate(k - radius, cols, cv::BORDER_REFLECT_101);
  }

  const double* smoothFactor = factors.columnSmooth.data();
  const double* secondFactor = factors.columnSecond.data();
  const double* firstFactor = factors.columnFirst.data();
  double* padded = buffers.padded.data();
  const double* centre = padded + radius;  // centre[j] is column j
  for (int k = 0; k < bandRows; ++k) {
    // Rows outside the image are reflected the same way as columns.
    const int sourceRow = cv::borderInterpolate(firstRow - radius + k, rows, cv::BORDER_REFLECT_101);
    const double* in = src.ptr<double>(sourceRow);
    // Copying the row into padded lets every tap read centre[j ± t] without bounds checks.
    for (int c = 0; c < cols + 2 * radius; ++c) padded[c] = in[buffers.sourceColumn[c]];
    double* smooth = buffers.smooth.data() + static_cast<std::size_t>(k) * cols;
    double* second = buffers.second.data() + static_cast<std::size_t>(k) * cols;
    double* first = buffers.first.data() + static_cast<std::size_t>(k) * cols;
    int j = 0;
    // Eight columns at a time while a whole group fits; the last cols mod 8 columns go one by one,
    // with the same sums in the same order.
    for (; j + kLanes <= cols; j += kLanes) {
      columnTaps8(centre + j, radius, smoothFactor, secondFactor, firstFactor, smooth + j, second + j, first + j);
    }
    for (; j < cols; ++j) {
      columnTaps<1>(centre + j, radius, smoothFactor, secondFactor, firstFactor, smooth + j, second + j, first + j);
    }
  }
}

// bandRow counts output rows from the firstRow of the last filterBandAlongColumns call and must
// lie below its endRow − firstRow; columns firstColumn..endColumn are written to the start of duu,
// duv and dvv, replacing the previous segment.
VELDOR_WIDE_VECTORS void combineBandSegment(const SeparableHessianFactors& factors, int bandRow, int cols,
                                            int firstColumn, int endColumn, HessianBandBuffers& buffers) {
  // Filtered row k of the buffers holds source row firstRow − radius + k; centre rows of this output.
  const std::size_t offset = static_cast<std::size_t>(bandRow + factors.radius) * cols;
  // One filtered row, so ±t·stride reaches the rows t above and below.
  const std::ptrdiff_t stride = cols;
  const double* smooth = buffers.smooth.data() + offset;
  const double* second = buffers.second.data() + offset;
  const double* first = buffers.first.data() + offset;
  int j = firstColumn;
  // Eight outputs per step as in filterBandAlongColumns; the remainder goes one column at a time.
  for (; j + kLanes <= endColumn; j += kLanes) {
    const int k = j - firstColumn;
    rowTaps8(smooth + j, second + j, first + j, stride, factors, buffers.duu.data() + k, buffers.duv.data() + k,
             buffers.dvv.data() + k);
  }
  for (; j < endColumn; ++j) {
    const int k = j - firstColumn;
    rowTaps<1>(smooth + j, second + j, first + j, stride, factors, buffers.duu.data() + k, buffers.duv.data() + k,
               buffers.dvv.data() + k);
  }
}

namespace {

// Writes `lanes` consecutive outputs of the three column filters around centre[0 .. lanes − 1]; the
// sums stay in registers across all taps. Used for the last columns of a row; columnTaps8 computes
// the same sums in the same order for eight columns at once.
template <int lanes>
VELDOR_INLINE_TAPS void columnTaps(const double* centre, int radius, const double* smoothFactor,
                                   const double* secondFactor, const double* firstFactor, double* smooth,
                                   double* second, double* first) {
  double smoothSum[lanes];
  double secondSum[lanes];
  double firstSum[lanes];
  // The centre tap: the first-derivative factor at offset 0 is t·e = 0, so that sum starts empty.
  for (int k = 0; k < lanes; ++k) {
    smoothSum[k] = smoothFactor[0] * centre[k];
    secondSum[k] = secondFactor[0] * centre[k];
    firstSum[k] = 0.0;
  }
  // Neighbours at ±t share one factor; the first-derivative sum takes the right neighbour minus
  // the left.
  for (int t = 1; t <= radius; ++t) {
    const double a = smoothFactor[t];
    const double b = secondFactor[t];
    const double c = firstFactor[t];
    for (int k = 0; k < lanes; ++k) {
      const double low = centre[k - t];
      const double high = centre[k + t];
      smoothSum[k] += a * (low + high);
      secondSum[k] += b * (low + high);
      firstSum[k] += c * (high - low);
    }
  }
  for (int k = 0; k < lanes; ++k) {
    smooth[k] = smoothSum[k];
    second[k] = secondSum[k];
    first[k] = firstSum[k];
  }
}

// Writes `lanes` consecutive outputs of Duu, Duv and Dvv from the filtered rows whose centre-row
// entries are smooth[0], second[0], first[0] (rows `stride` apart); the sums stay in registers. Used
// for the last columns of a segment; rowTaps8 computes the same sums in the same order.
template <int lanes>
VELDOR_INLINE_TAPS void rowTaps(const double* smooth, const double* second, const double* first,
                                std::ptrdiff_t stride, const SeparableHessianFactors& factors, double* duu,
                                double* duv, double* dvv) {
  const double* secondFactor = factors.rowSecond.data();
  const double* smoothFactor = factors.rowSmooth.data();
  const double* firstFactor = factors.rowFirst.data();
  double uu[lanes];
  double uv[lanes];
  double vv[lanes];
  // The pairing crosses: uu applies the vertical second-derivative factors to the horizontally
  // smoothed rows, vv the vertical smoothing to the horizontal second derivatives.
  for (int k = 0; k < lanes; ++k) {
    uu[k] = secondFactor[0] * smooth[k];
    vv[k] = smoothFactor[0] * second[k];
    uv[k] = 0.0;
  }
  // Needs radius filtered rows above and below the centre row, which the band's margin provides.
  for (int t = 1; t <= factors.radius; ++t) {
    const double a = secondFactor[t];
    const double b = smoothFactor[t];
    const double c = firstFactor[t];
    const std::ptrdiff_t up = -t * stride;
    const std::ptrdiff_t down = t * stride;
    for (int k = 0; k < lanes; ++k) {
      uu[k] += a * (smooth[up + k] + smooth[down + k]);
      vv[k] += b * (second[up + k] + second[down + k]);
      // The mixed term takes the row below minus the row above, on the horizontal first-derivative
      // plane.
      uv[k] += c * (first[down + k] - first[up + k]);
    }
  }
  for (int k = 0; k < lanes; ++k) {
    duu[k] = uu[k];
    duv[k] = uv[k];
    dvv[k] = vv[k];
  }
}

// Loads and stores of four doubles at any alignment.
#define VELDOR_LOAD4(target, source) std::memcpy(&(target), (source), sizeof(Vec4))
#define VELDOR_STORE4(target, source) std::memcpy((target), &(source), sizeof(Vec4))

// columnTaps<8> written with explicit vectors, which the compiler maps onto the widest registers.
VELDOR_INLINE_TAPS void columnTaps8(const double* centre, int radius, const double* smoothFactor,
                                    const double* secondFactor, const double* firstFactor, double* smooth,
                                    double* second, double* first) {
  // Lanes 0..3 and 4..7 of the eight columns; each vector operation is element-wise, so every lane
  // follows columnTaps' order of operations exactly.
  Vec4 x0, x1;
  VELDOR_LOAD4(x0, centre);
  VELDOR_LOAD4(x1, centre + 4);
  const Vec4 a0 = {smoothFactor[0], smoothFactor[0], smoothFactor[0], smoothFactor[0]};
  const Vec4 b0 = {secondFactor[0], secondFactor[0], secondFactor[0], secondFactor[0]};
  Vec4 s0 = a0 * x0, s1 = a0 * x1;
  Vec4 q0 = b0 * x0, q1 = b0 * x1;
  Vec4 f0 = {0.0, 0.0, 0.0, 0.0}, f1 = f0;
  // The loads reach at most radius positions past the group on either side, which the padding
  // covers.
  for (int t = 1; t <= radius; ++t) {
    const Vec4 a = {smoothFactor[t], smoothFactor[t], smoothFactor[t], smoothFactor[t]};
    const Vec4 b = {secondFactor[t], secondFactor[t], secondFactor[t], secondFactor[t]};
    const Vec4 c = {firstFactor[t], firstFactor[t], firstFactor[t], firstFactor[t]};
    Vec4 low0, low1, high0, high1;
    VELDOR_LOAD4(low0, centre - t);
    VELDOR_LOAD4(low1, centre + 4 - t);
    VELDOR_LOAD4(high0, centre + t);
    VELDOR_LOAD4(high1, centre + 4 + t);
    s0 += a * (low0 + high0);
    s1 += a * (low1 + high1);
    q0 += b * (low0 + high0);
    q1 += b * (low1 + high1);
    f0 += c * (high0 - low0);
    f1 += c * (high1 - low1);
  }
  VELDOR_STORE4(smooth, s0);
  VELDOR_STORE4(smooth + 4, s1);
  VELDOR_STORE4(second, q0);
  VELDOR_STORE4(second + 4, q1);
  VELDOR_STORE4(first, f0);
  VELDOR_STORE4(first + 4, f1);
}

// rowTaps<8> written with explicit vectors.
VELDOR_INLINE_TAPS void rowTaps8(const double* smooth, const double* second, const double* first,
                                 std::ptrdiff_t stride, const SeparableHessianFactors& factors, double* duu,
                                 double* duv, double* dvv) {
  const double* secondFactor = factors.rowSecond.data();
  const double* smoothFactor = factors.rowSmooth.data();
  const double* firstFactor = factors.rowFirst.data();
  // m and n hold the centre row of the smooth and second planes; the first plane has no centre
  // term.
  Vec4 m0, m1, n0, n1;
  VELDOR_LOAD4(m0, smooth);
  VELDOR_LOAD4(m1, smooth + 4);
  VELDOR_LOAD4(n0, second);
  VELDOR_LOAD4(n1, second + 4);
  const Vec4 a0 = {secondFactor[0], secondFactor[0], secondFactor[0], secondFactor[0]};
  const Vec4 b0 = {smoothFactor[0], smoothFactor[0], smoothFactor[0], smoothFactor[0]};
  Vec4 uu0 = a0 * m0, uu1 = a0 * m1;
  Vec4 vv0 = b0 * n0, vv1 = b0 * n1;
  Vec4 uv0 = {0.0, 0.0, 0.0, 0.0}, uv1 = uv0;
  // p and q are reused for the rows above and below of each plane in turn, keeping the sums in
  // registers.
  for (int t = 1; t <= factors.radius; ++t) {
    const Vec4 a = {secondFactor[t], secondFactor[t], secondFactor[t], secondFactor[t]};
    const Vec4 b = {smoothFactor[t], smoothFactor[t], smoothFactor[t], smoothFactor[t]};
    const Vec4 c = {firstFactor[t], firstFactor[t], firstFactor[t], firstFactor[t]};
    const std::ptrdiff_t up = -t * stride;
    const std::ptrdiff_t down = t * stride;
    Vec4 p0, p1, q0, q1;
    VELDOR_LOAD4(p0, smooth + up);
    VELDOR_LOAD4(p1, smooth + up + 4);
    VELDOR_LOAD4(q0, smooth + down);
    VELDOR_LOAD4(q1, smooth + down + 4);
    uu0 += a * (p0 + q0);
    uu1 += a * (p1 + q1);
    VELDOR_LOAD4(p0, second + up);
    VELDOR_LOAD4(p1, second + up + 4);
    VELDOR_LOAD4(q0, second + down);
    VELDOR_LOAD4(q1, second + down + 4);
    vv0 += b * (p0 + q0);
    vv1 += b * (p1 + q1);
    VELDOR_LOAD4(p0, first + up);
    VELDOR_LOAD4(p1, first + up + 4);
    VELDOR_LOAD4(q0, first + down);
    VELDOR_LOAD4(q1, first + down + 4);
    uv0 += c * (q0 - p0);
    uv1 += c * (q1 - p1);
  }
  VELDOR_STORE4(duu, uu0);
  VELDOR_STORE4(duu + 4, uu1);
  VELDOR_STORE4(duv, uv0);
  VELDOR_STORE4(duv + 4, uv1);
  VELDOR_STORE4(dvv, vv0);
  VELDOR_STORE4(dvv + 4, vv1);
}

#undef VELDOR_LOAD4
#undef VELDOR_STORE4

}  // namespace
}  // namespace veldor
