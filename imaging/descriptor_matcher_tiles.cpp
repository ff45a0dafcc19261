#include "imaging/descriptor_matcher_tiles.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <limits>

namespace veldor {

namespace {

using TileKernel = void (*)(const float* const* rows, const float* panel, int width, float* out);
TileKernel selectTileKernel();

}  // namespace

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
  packed.norms.resize(static_cast<size_t>(panelCount) * kPanelWidth, 0.0f);
  return packed;
}

std::vector<float> squaredNorms(const cv::Mat& rows) {
  std::vector<float> norms(rows.rows);
  for (int i = 0; i < rows.rows; ++i) {
    const float* row = rows.ptr<float>(i);
    float sum = 0.0f;
    for (int c = 0; c < rows.cols; ++c) sum += row[c] * row[c];
    norms[i] = sum;
  }
  return norms;
}

void computeLowerBounds(const cv::Mat& searched, const std::vector<float>& searchedNorms, int rowBegin,
                        int rowCount, const PackedCandidates& packed, int first, int count, int stride,
                        float* bounds) {
  static const TileKernel kernel = selectTileKernel();
  const int width = packed.width;
  // Float rounding of the norms, the dot product and the final sums stays below (2n + 4)·u·(‖q‖² +
  // ‖t‖²) for u = 2⁻²⁴ (Cauchy–Schwarz bounds Σ|q_c·t_c| by half that sum); the margin takes the
  // rounding of the bound itself and the difference between the exact and the double distance.
  const float keep = 1.0f - static_cast<float>((2.0 * width + 32.0) * 0x1p-24);
  const int panelsUsed = (count + kPanelWidth - 1) / kPanelWidth;
  float dots[kTileRows * kPanelWidth];
  for (int tile = 0; tile < rowCount; tile += kTileRows) {
    const float* rows[kTileRows];
    for (int r = 0; r < kTileRows; ++r) rows[r] = searched.ptr<float>(rowBegin + std::min(tile + r, rowCount - 1));
    const int tileRows = std::min(kTileRows, rowCount - tile);
    for (int p = 0; p < panelsUsed; ++p) {
      const int panelIndex = first / kPanelWidth + p;
      kernel(rows, packed.panels.data() + static_cast<size_t>(panelIndex) * width * kPanelWidth, width, dots);
      const float* candidateNorms = packed.norms.data() + static_cast<size_t>(panelIndex) * kPanelWidth;
      for (int r = 0; r < tileRows; ++r) {
        const float rowNorm = searchedNorms[rowBegin + tile + r];
        float* out = bounds + static_cast<size_t>(tile + r) * stride + p * kPanelWidth;
        for (int t = 0; t < kPanelWidth; ++t) {
          out[t] = keep * (rowNorm + candidateNorms[t]) - 2.0f * dots[r * kPanelWidth + t];
        }
        for (int t = std::max(0, count - p * kPanelWidth); t < kPanelWidth; ++t) {
          out[t] = std::numeric_limits<float>::infinity();
        }
      }
    }
  }
}

namespace {

// Dot products of six rows with the sixteen candidates of one panel: out[r * 16 + t].
void tileKernelGeneric(const float* const* rows, const float* panel, int width, float* out) {
  float acc[kTileRows][kPanelWidth] = {};
  for (int c = 0; c < width; ++c) {
    const float* lane = panel + c * kPanelWidth;
    for (int r = 0; r < kTileRows; ++r) {
      const float q = rows[r][c];
      for (int t = 0; t < kPanelWidth; ++t) acc[r][t] += q * lane[t];
    }
  }
  for (int r = 0; r < kTileRows; ++r) std::copy(acc[r], acc[r] + kPanelWidth, out + r * kPanelWidth);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) void tileKernelAvx2(const float* const* rows, const float* panel, int width,
                                                         float* out) {
  __m256 a00 = _mm256_setzero_ps(), a01 = _mm256_setzero_ps(), a10 = _mm256_setzero_ps();
  __m256 a11 = _mm256_setzero_ps(), a20 = _mm256_setzero_ps(), a21 = _mm256_setzero_ps();
  __m256 a30 = _mm256_setzero_ps(), a31 = _mm256_setzero_ps(), a40 = _mm256_setzero_ps();
  __m256 a41 = _mm256_setzero_ps(), a50 = _mm256_setzero_ps(), a51 = _mm256_setzero_ps();
  const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
  for (int c = 0; c < width; ++c) {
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
  _mm256_storeu_ps(out + 0, a00);
  _mm256_storeu_ps(out + 8, a01);
  _mm256_storeu_ps(out + 16, a10);
  _mm256_storeu_ps(out + 24, a11);
  _mm256_storeu_ps(out + 32, a20);
  _mm256_storeu_ps(out + 40, a21);
  _mm256_storeu_ps(out + 48, a30);
  _mm256_storeu_ps(out + 56, a31);
  _mm256_storeu_ps(out + 64, a40);
  _mm256_storeu_ps(out + 72, a41);
  _mm256_storeu_ps(out + 80, a50);
  _mm256_storeu_ps(out + 88, a51);
}
#endif

TileKernel selectTileKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return tileKernelAvx2;
#endif
  return tileKernelGeneric;
}

}  // namespace

}  // namespace veldor
