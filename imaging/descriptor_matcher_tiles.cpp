/*
 * Computes the float pre-pass of the nearest-two search. The candidates are repacked once into
 * component-major panels of sixteen, and computeLowerBounds then walks the searched rows six at a
 * time against each panel, writing one lower bound per pair and bitmasks of the candidates below
 * each row's threshold. The per-tile arithmetic goes to a kernel chosen once per process: an
 * AVX2/FMA version on x86 when available, otherwise a portable loop. Both write the same layout of
 * bounds and masks. With shortlists, each tile's column masks pick the bounds offered to
 * insertIntoShortlist.
 */
#include "imaging/descriptor_matcher_tiles.h"

#include "imaging/descriptor_matcher_shortlists.h"
#include "imaging/vector_instructions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>

namespace veldor {

namespace {

// Six searched rows of a tile: their values, float squared norms and skip thresholds.
struct TileRows {
  // Row pointers into the searched matrix; past the end of the range they repeat the last row, so
  // the kernel always reads six valid rows.
  const float* values[kTileRows];
  float norms[kTileRows];
  float thresholds[kTileRows];
};

using TileKernel = void (*)(const TileRows& rows, const float* panel, const float* panelNorms, int width, float keep,
                            const float* columnLimits, float* out, int outStride, std::uint16_t* masks,
                            int maskStride, std::uint16_t* columnMasks);
TileKernel selectTileKernel();

}  // namespace

// Layout example: with 20 candidates of width 4, panelCount is 2 and panels holds 2·4·16 floats.
// Candidate 17, component 2 lands at 1·4·16 + 2·16 + 1 = 97, and lanes 4..15 of panel 1 stay zero.
PackedCandidates packCandidates(const cv::Mat& candidates) {
  PackedCandidates packed;
  packed.rows = candidates.rows;
  packed.width = candidates.cols;
  const int panelCount = (candidates.rows + kPanelWidth - 1) / kPanelWidth;
  packed.panels.assign(static_cast<size_t>(panelCount) * packed.width * kPanelWidth, 0.0f);
  for (int j = 0; j < candidates.rows; ++j) {
    const float* row = candidates.ptr<float>(j);
    float* panel = packed.panels.data() + static_cast<size_t>(j / kPanelWidth) * packed.width * kPanelWidth;
    for (int c = 0; c < packed.width; ++c) panel[c * kPanelWidth + j % kPanelWidth] = row[c];
  }
  packed.norms = squaredNorms(candidates);
  // Zero norms for the padding lanes keep the kernel's sixteen-lane read of the last panel's norms
  // in range.
  packed.norms.resize(static_cast<size_t>(panelCount) * kPanelWidth, 0.0f);
  return packed;
}

std::vector<float> squaredNorms(const cv::Mat& rows) {
  std::vector<float> norms(rows.rows);
  for (int i = 0; i < rows.rows; ++i) {
    const float* row = rows.ptr<float>(i);
    float sum = 0.0f;
    // Accumulated in float, in component order; the error bound in computeLowerBounds is stated
    // for float norms.
    for (int c = 0; c < rows.cols; ++c) sum += row[c] * row[c];
    norms[i] = sum;
  }
  return norms;
}

void computeLowerBounds(const cv::Mat& searched, const std::vector<float>& searchedNorms, int rowBegin,
                        int rowCount, const PackedCandidates& packed, int first, int count, int stride,
                        const float* thresholds, float* bounds, std::uint16_t* masks,
                        CandidateShortlists* shortlists) {
  // A function-local static, so the kernel is selected on the first call only.
  static const TileKernel kernel = selectTileKernel();
  const int width = packed.width;
  // Float rounding of the norms, the dot product and the final sums stays below (2n + 4)·u·(‖q‖² +
  // ‖t‖²) for u = 2⁻²⁴ (Cauchy–Schwarz bounds Σ|q_c·t_c| by half that sum); the margin takes the
  // rounding of the bound itself and the difference between the exact and the double distance.
  const float keep = 1.0f - static_cast<float>((2.0 * width + 32.0) * 0x1p-24);
  const int panelsUsed = (count + kPanelWidth - 1) / kPanelWidth;
  // One 16-bit mask per panel per row. Sixteen floats are written per panel, so stride must be a
  // multiple of 16 and at least panelsUsed·16.
  const int masksPerRow = stride / kPanelWidth;
  for (int tile = 0; tile < rowCount; tile += kTileRows) {
    TileRows rows;
    for (int r = 0; r < kTileRows; ++r) {
      // With rowCount 8, the second tile reads rows 6, 7, 7, 7, 7, 7; only its first tileRows
      // outputs are kept.
      const int row = std::min(tile + r, rowCount - 1);
      rows.values[r] = searched.ptr<float>(rowBegin + row);
      rows.norms[r] = searchedNorms[rowBegin + row];
      // Thresholds, bounds and masks are indexed relative to rowBegin, while the searched matrix
      // and its norms use absolute rows.
      rows.thresholds[r] = thresholds[row];
    }
    const int tileRows = std::min(kTileRows, rowCount - tile);
    for (int p = 0; p < panelsUsed; ++p) {
      // first is a multiple of kPanelWidth, so this is the absolute panel of the candidates.
      const int panelIndex = first / kPanelWidth + p;
      // With count 20, panel 1 has 4 valid lanes.
      const int valid = std::min(kPanelWidth, count - p * kPanelWidth);
      const float* columnLimits =
          shortlists != nullptr ? shortlists->limits.data() + static_cast<size_t>(panelIndex) * kPanelWidth : nullptr;
      const float* panel = packed.panels.data() + static_cast<size_t>(panelIndex) * width * kPanelWidth;
      const float* panelNorms = packed.norms.data() + static_cast<size_t>(panelIndex) * kPanelWidth;
      float* out = bounds + static_cast<size_t>(tile) * stride + p * kPanelWidth;
      std::uint16_t* outMasks = masks + tile * masksPerRow + p;
      std::uint16_t columnMasks[kTileRows];
      if (tileRows == kTileRows && valid == kPanelWidth) {
        // A whole tile goes straight into the caller's arrays.
        kernel(rows, panel, panelNorms, width, keep, columnLimits, out, stride, outMasks, masksPerRow, columnMasks);
      } else {
        // For a partial tile, the kernel writes a local 6×16 block at stride 16; only the valid
        // rows and lanes are copied out.
        float tileBounds[kTileRows * kPanelWidth];
        std::uint16_t tileMasks[kTileRows];
        kernel(rows, panel, panelNorms, width, keep, columnLimits, tileBounds, kPanelWidth, tileMasks, 1, columnMasks);
        // valid 4 gives 0b1111; valid 16 cannot reach here with the full shift unless tileRows is
        // short, and 1u << 16 still fits in unsigned.
        const std::uint16_t validBits = static_cast<std::uint16_t>((1u << valid) - 1u);
        for (int r = 0; r < tileRows; ++r) {
          float* rowOut = out + static_cast<size_t>(r) * stride;
          std::copy(tileBounds + r * kPanelWidth, tileBounds + r * kPanelWidth + valid, rowOut);
          // Padding lanes get +inf and no mask bit, as the header promises.
          std::fill(rowOut + valid, rowOut + kPanelWidth, std::numeric_limits<float>::infinity());
          outMasks[r * masksPerRow] = static_cast<std::uint16_t>(tileMasks[r] & validBits);
          // Clearing the column bits of padding lanes keeps padding candidates out of every
          // shortlist.
          columnMasks[r] &= validBits;
        }
      }
      // columnMasks are read only when shortlists are given; without column limits the AVX2 kernel
      // leaves them unset.
      if (shortlists == nullptr) continue;
      for (int r = 0; r < tileRows; ++r) {
        // Visits the set bits lowest first: for 0b1010, t is 1, then 3.
        for (unsigned bits = columnMasks[r]; bits != 0; bits &= bits - 1) {
          const int t = __builtin_ctz(bits);
          // insertIntoShortlist compares the bound with the current limit again. An earlier insert
          // from the same tile may have lowered that limit below the value the kernel compared
          // against.
          insertIntoShortlist(*shortlists, panelIndex * kPanelWidth + t, out[static_cast<size_t>(r) * stride + t],
                              rowBegin + tile + r);
        }
      }
    }
  }
}

namespace {

// Bounds keep·(‖q‖² + ‖t‖²) − 2·q·t of six rows against the sixteen candidates of one panel
// (out[r * outStride + t]) and, per row, the bits of the candidates whose bound is below the row's
// threshold or NaN (masks[r * maskStride]); with column limits also, per row, the bits of the
// candidates whose bound is below their limit (columnMasks[r]).
void tileKernelGeneric(const TileRows& rows, const float* panel, const float* panelNorms, int width, float keep,
                       const float* columnLimits, float* out, int outStride, std::uint16_t* masks, int maskStride,
                       std::uint16_t* columnMasks) {
  // One float accumulator per row and lane; each component adds that row's value times the sixteen
  // panel lanes.
  float acc[kTileRows][kPanelWidth] = {};
  for (int c = 0; c < width; ++c) {
    const float* lane = panel + c * kPanelWidth;
    for (int r = 0; r < kTileRows; ++r) {
      const float q = rows.values[r][c];
      for (int t = 0; t < kPanelWidth; ++t) acc[r][t] += q * lane[t];
    }
  }
  for (int r = 0; r < kTileRows; ++r) {
    unsigned bits = 0;
    unsigned columnBits = 0;
    for (int t = 0; t < kPanelWidth; ++t) {
      const float bound = keep * (rows.norms[r] + panelNorms[t]) - 2.0f * acc[r][t];
      out[r * outStride + t] = bound;
      // Written as !(>=) so that a NaN bound also sets its bit.
      if (!(bound >= rows.thresholds[r])) bits |= 1u << t;
      // < is false for NaN, so NaN bounds never reach a shortlist.
      if (columnLimits != nullptr && bound < columnLimits[t]) columnBits |= 1u << t;
    }
    masks[r * maskStride] = static_cast<std::uint16_t>(bits);
    columnMasks[r] = static_cast<std::uint16_t>(columnBits);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The bounds of one row from its two accumulators, stored with the row's masks.
__attribute__((target("avx2,fma"), always_inline)) inline void finishTileRow(
    const TileRows& rows, int r, __m256 acc0, __m256 acc1, __m256 n0, __m256 n1, float keep,
    const float* columnLimits, float* out, int outStride, std::uint16_t* masks, int maskStride,
    std::uint16_t* columnMasks) {
  const __m256 keepVector = _mm256_set1_ps(keep);
  const __m256 minusTwo = _mm256_set1_ps(-2.0f);
  const __m256 rowNorm = _mm256_set1_ps(rows.norms[r]);
  const __m256 threshold = _mm256_set1_ps(rows.thresholds[r]);
  // keep·(‖q‖² + ‖t‖²) − 2·q·t, rounded as in the generic kernel (product, then sum).
  const __m256 b0 =
      _mm256_add_ps(_mm256_mul_ps(keepVector, _mm256_add_ps(rowNorm, n0)), _mm256_mul_ps(minusTwo, acc0));
  // Multiplying by −2 is exact, so adding this product gives the same float as the generic
  // kernel's subtraction of 2·acc.
  const __m256 b1 =
      _mm256_add_ps(_mm256_mul_ps(keepVector, _mm256_add_ps(rowNorm, n1)), _mm256_mul_ps(minusTwo, acc1));
  _mm256_storeu_ps(out + r * outStride, b0);
  _mm256_storeu_ps(out + r * outStride + 8, b1);
  // _CMP_NGE_UQ is true for unordered operands, matching the generic !(bound >= threshold) on NaN.
  const int low = _mm256_movemask_ps(_mm256_cmp_ps(b0, threshold, _CMP_NGE_UQ));
  const int high = _mm256_movemask_ps(_mm256_cmp_ps(b1, threshold, _CMP_NGE_UQ));
  // movemask takes one bit per lane from lanes 0..7; the second half is shifted to bits 8..15.
  masks[r * maskStride] = static_cast<std::uint16_t>(low | (high << 8));
  if (columnLimits != nullptr) {
    // _CMP_LT_OQ is false on NaN, like the generic <.
    const int columnLow = _mm256_movemask_ps(_mm256_cmp_ps(b0, _mm256_loadu_ps(columnLimits), _CMP_LT_OQ));
    const int columnHigh = _mm256_movemask_ps(_mm256_cmp_ps(b1, _mm256_loadu_ps(columnLimits + 8), _CMP_LT_OQ));
    columnMasks[r] = static_cast<std::uint16_t>(columnLow | (columnHigh << 8));
  }
}

// Twelve named accumulators so that all of them stay in registers through the component loop.
__attribute__((target("avx2,fma"))) void tileKernelAvx2(const TileRows& rows, const float* panel,
                                                         const float* panelNorms, int width, float keep,
                                                         const float* columnLimits, float* out, int outStride,
                                                         std::uint16_t* masks, int maskStride,
                                                         std::uint16_t* columnMasks) {
  // The accumulators are named a{row}{half}: half 0 covers lanes 0..7 and half 1 covers lanes
  // 8..15.
  __m256 a00 = _mm256_setzero_ps(), a01 = _mm256_setzero_ps(), a10 = _mm256_setzero_ps();
  __m256 a11 = _mm256_setzero_ps(), a20 = _mm256_setzero_ps(), a21 = _mm256_setzero_ps();
  __m256 a30 = _mm256_setzero_ps(), a31 = _mm256_setzero_ps(), a40 = _mm256_setzero_ps();
  __m256 a41 = _mm256_setzero_ps(), a50 = _mm256_setzero_ps(), a51 = _mm256_setzero_ps();
  const float *r0 = rows.values[0], *r1 = rows.values[1], *r2 = rows.values[2];
  const float *r3 = rows.values[3], *r4 = rows.values[4], *r5 = rows.values[5];
  for (int c = 0; c < width; ++c) {
    // Two loads cover the sixteen lanes of component c; each row value is broadcast once and used
    // with both halves.
    const __m256 t0 = _mm256_loadu_ps(panel + c * kPanelWidth);
    const __m256 t1 = _mm256_loadu_ps(panel + c * kPanelWidth + 8);
    __m256 q = _mm256_broadcast_ss(r0 + c);
    a00 = _mm256_fmadd_ps(q, t0, a00);
    a01 = _mm256_fmadd_ps(q, t1, a01);
    q = _mm256_broadcast_ss(r1 + c);
    a10 = _mm256_fmadd_ps(q, t0, a10);
    a11 = _mm256_fmadd_ps(q, t1, a11);
    q = _mm256_broadcast_ss(r2 + c);
    a20 = _mm256_fmadd_ps(q, t0, a20);
    a21 = _mm256_fmadd_ps(q, t1, a21);
    q = _mm256_broadcast_ss(r3 + c);
    a30 = _mm256_fmadd_ps(q, t0, a30);
    a31 = _mm256_fmadd_ps(q, t1, a31);
    q = _mm256_broadcast_ss(r4 + c);
    a40 = _mm256_fmadd_ps(q, t0, a40);
    a41 = _mm256_fmadd_ps(q, t1, a41);
    q = _mm256_broadcast_ss(r5 + c);
    a50 = _mm256_fmadd_ps(q, t0, a50);
    a51 = _mm256_fmadd_ps(q, t1, a51);
  }
  const __m256 n0 = _mm256_loadu_ps(panelNorms), n1 = _mm256_loadu_ps(panelNorms + 8);
  finishTileRow(rows, 0, a00, a01, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
  finishTileRow(rows, 1, a10, a11, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
  finishTileRow(rows, 2, a20, a21, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
  finishTileRow(rows, 3, a30, a31, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
  finishTileRow(rows, 4, a40, a41, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
  finishTileRow(rows, 5, a50, a51, n0, n1, keep, columnLimits, out, outStride, masks, maskStride, columnMasks);
}
#endif

TileKernel selectTileKernel() {
#if defined(__x86_64__) || defined(__i386__)
  // Picks the AVX2 kernel when mayUse reports AVX2; off x86, the generic kernel is the only
  // choice.
  if (mayUse(VectorInstructions::Avx2)) return tileKernelAvx2;
#endif
  return tileKernelGeneric;
}

}  // namespace

}  // namespace veldor
