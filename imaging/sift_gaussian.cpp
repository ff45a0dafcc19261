#include "imaging/sift_gaussian.h"

#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

// One row: out[x] = sum over k of taps[k] * in[x + k], accumulated from the leftmost tap, each
// step rounded once (fused multiply-add) as the library's vector code does.
__attribute__((target("avx2,fma"))) void horizontalRowFused(const float* in, float* out, int cols, const float* taps,
                                                            int size) {
  int x = 0;
  // Eight independent sums hide the latency of the fused multiply-adds.
  for (; x + 64 <= cols; x += 64) {
    const __m256 first = _mm256_set1_ps(taps[0]);
    __m256 s[8];
    for (int v = 0; v < 8; ++v) s[v] = _mm256_mul_ps(_mm256_loadu_ps(in + x + 8 * v), first);
    for (int k = 1; k < size; ++k) {
      const __m256 tap = _mm256_set1_ps(taps[k]);
      const float* source = in + x + k;
      for (int v = 0; v < 8; ++v) s[v] = _mm256_fmadd_ps(_mm256_loadu_ps(source + 8 * v), tap, s[v]);
    }
    for (int v = 0; v < 8; ++v) _mm256_storeu_ps(out + x + 8 * v, s[v]);
  }
  for (; x + 8 <= cols; x += 8) {
    __m256 s0 = _mm256_mul_ps(_mm256_loadu_ps(in + x), _mm256_set1_ps(taps[0]));
    for (int k = 1; k < size; ++k) s0 = _mm256_fmadd_ps(_mm256_loadu_ps(in + x + k), _mm256_set1_ps(taps[k]), s0);
    _mm256_storeu_ps(out + x, s0);
  }
  for (; x < cols; ++x) {
    float sum = in[x] * taps[0];
    for (int k = 1; k < size; ++k) sum = std::fma(in[x + k], taps[k], sum);
    out[x] = sum;
  }
}

// One row from symmetric row pairs: out = c[0] * centre + sum over j of c[j] * (below_j + above_j),
// accumulated outwards with fused multiply-adds.
__attribute__((target("avx2,fma"))) void verticalRowFused(const float* const* above, const float* const* below,
                                                          const float* centre, float* out, int cols,
                                                          const float* halfTaps, int radius) {
  int x = 0;
  for (; x + 64 <= cols; x += 64) {
    const __m256 first = _mm256_set1_ps(halfTaps[0]);
    __m256 s[8];
    for (int v = 0; v < 8; ++v) s[v] = _mm256_mul_ps(_mm256_loadu_ps(centre + x + 8 * v), first);
    for (int j = 1; j <= radius; ++j) {
      const __m256 tap = _mm256_set1_ps(halfTaps[j]);
      const float* a = above[j] + x;
      const float* b = below[j] + x;
      for (int v = 0; v < 8; ++v) {
        s[v] = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(b + 8 * v), _mm256_loadu_ps(a + 8 * v)), tap, s[v]);
      }
    }
    for (int v = 0; v < 8; ++v) _mm256_storeu_ps(out + x + 8 * v, s[v]);
  }
  for (; x + 8 <= cols; x += 8) {
    __m256 s0 = _mm256_mul_ps(_mm256_loadu_ps(centre + x), _mm256_set1_ps(halfTaps[0]));
    for (int j = 1; j <= radius; ++j) {
      s0 = _mm256_fmadd_ps(_mm256_add_ps(_mm256_loadu_ps(below[j] + x), _mm256_loadu_ps(above[j] + x)),
                           _mm256_set1_ps(halfTaps[j]), s0);
    }
    _mm256_storeu_ps(out + x, s0);
  }
  for (; x < cols; ++x) {
    float sum = centre[x] * halfTaps[0];
    for (int j = 1; j <= radius; ++j) sum = std::fma(below[j][x] + above[j][x], halfTaps[j], sum);
    out[x] = sum;
  }
}

// The same sums with separately rounded products, for machines without fused multiply-adds.
void horizontalRowPlain(const float* in, float* out, int cols, const float* taps, int size) {
  for (int x = 0; x < cols; ++x) out[x] = in[x] * taps[0];
  for (int k = 1; k < size; ++k) {
    const float tap = taps[k];
    const float* source = in + k;
    for (int x = 0; x < cols; ++x) out[x] += source[x] * tap;
  }
}

void verticalRowPlain(const float* const* above, const float* const* below, const float* centre, float* out,
                      int cols, const float* halfTaps, int radius) {
  for (int x = 0; x < cols; ++x) out[x] = centre[x] * halfTaps[0];
  for (int j = 1; j <= radius; ++j) {
    const float tap = halfTaps[j];
    const float* a = above[j];
    const float* b = below[j];
    for (int x = 0; x < cols; ++x) out[x] += (b[x] + a[x]) * tap;
  }
}

// Output columns blurred together (whole rows of every level up to this width): their horizontally
// blurred rows, a ring of 2 radius + 1, stay in the second-level cache while the vertical pass reads
// them, instead of a horizontally blurred copy of the whole window going through memory.
constexpr int kTileColumns = 8192;

template <bool kFused>
void blurRows(const LevelRows& src, const LevelRows& dst, const GaussianTaps& gaussian, BlurScratch& scratch) {
  const int radius = gaussian.radius, size = 2 * radius + 1, cols = src.cols, rows = src.rows;
  const int top = std::max(0, dst.first - radius);
  const int bottom = std::min(rows - 1, dst.first + dst.count - 1 + radius);
  const int left = dst.firstColumn - radius, right = dst.firstColumn + dst.columnCount - 1 + radius;
  CV_Assert(radius < 64 && src.holds(top, bottom, std::max(0, left), std::min(cols - 1, right)));
  const std::size_t tile = kTileColumns;
  scratch.horizontal.resize(tile * static_cast<std::size_t>(size));
  scratch.extended.resize(tile + 2 * static_cast<std::size_t>(radius));
  const auto horizontal = kFused ? horizontalRowFused : horizontalRowPlain;
  const auto vertical = kFused ? verticalRowFused : verticalRowPlain;
  const float* halfTaps = gaussian.taps.data() + radius;
  float* extended = scratch.extended.data();
  const float* above[64];
  const float* below[64];

  for (int t0 = dst.firstColumn; t0 < dst.firstColumn + dst.columnCount; t0 += kTileColumns) {
    const int t1 = std::min(dst.firstColumn + dst.columnCount, t0 + kTileColumns);
    // Outputs whose taps all fall inside the level read the source row in place; the few within the
    // radius of a side read a copy with the reflected columns.
    int interiorFirst = std::max(t0, radius), interiorEnd = std::min(t1, cols - radius);
    if (interiorFirst >= interiorEnd) interiorFirst = interiorEnd = t1;
    const int edges[2][2] = {{t0, std::min(interiorFirst, t1)}, {std::max(interiorEnd, t0), t1}};
    // Source row y blurred horizontally over the tile, in ring slot y mod size.
    const auto ringRow = [&](int y) { return scratch.horizontal.data() + static_cast<std::size_t>(y % size) * tile; };
    const auto blurHorizontally = [&](int y) {
      const float* in = src.heldRow(y);
      float* out = ringRow(y);
      if (interiorFirst < interiorEnd) {
        horizontal(in + (interiorFirst - radius - src.firstColumn), out + (interiorFirst - t0),
                   interiorEnd - interiorFirst, gaussian.taps.data(), size);
      }
      for (const auto& edge : edges) {
        if (edge[0] >= edge[1]) continue;
        for (int x = edge[0] - radius; x < edge[1] + radius; ++x) {
          extended[x - (edge[0] - radius)] =
              in[cv::borderInterpolate(x, cols, cv::BORDER_REFLECT_101) - src.firstColumn];
        }
        horizontal(extended, out + (edge[0] - t0), edge[1] - edge[0], gaussian.taps.data(), size);
      }
    };
    // Output row y reads source rows y - radius .. y + radius reflected at the level's edges, all of
    // which lie in [max(0, y - radius), min(rows - 1, y + radius)]: the ring holds them.
    const auto sourceRow = [&](int y) { return ringRow(cv::borderInterpolate(y, rows, cv::BORDER_REFLECT_101)); };
    int blurred = top;  // source rows top .. blurred - 1 are in the ring
    for (int y = dst.first; y < dst.first + dst.count; ++y) {
      for (; blurred <= std::min(rows - 1, y + radius); ++blurred) blurHorizontally(blurred);
      for (int j = 1; j <= radius; ++j) {
        above[j] = sourceRow(y - j);
        below[j] = sourceRow(y + j);
      }
      vertical(above, below, sourceRow(y), dst.heldRow(y) + (t0 - dst.firstColumn), t1 - t0, halfTaps, radius);
    }
  }
}

void blurRowsFused(const LevelRows& src, const LevelRows& dst, const GaussianTaps& gaussian, BlurScratch& scratch) {
  blurRows<true>(src, dst, gaussian, scratch);
}

void blurRowsPlain(const LevelRows& src, const LevelRows& dst, const GaussianTaps& gaussian, BlurScratch& scratch) {
  blurRows<false>(src, dst, gaussian, scratch);
}

bool machineHasFusedMultiplyAdd() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

}  // namespace

GaussianTaps gaussianTaps(double sigma) {
  const int size = cvRound(sigma * 4 * 2 + 1) | 1;
  const cv::Mat kernel = cv::getGaussianKernel(size, sigma, CV_32F);
  GaussianTaps result;
  result.taps.assign(kernel.ptr<float>(), kernel.ptr<float>() + size);
  result.radius = size / 2;
  return result;
}

void blurLevelRows(const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps, BlurScratch& scratch) {
  if (machineHasFusedMultiplyAdd()) {
    blurRowsFused(src, dst, taps, scratch);
  } else {
    blurRowsPlain(src, dst, taps, scratch);
  }
}

void upsampleRows(const cv::Mat& gray, const LevelRows& dst) {
  CV_Assert(gray.type() == CV_32F && dst.rows == 2 * gray.rows && dst.cols == 2 * gray.cols &&
            dst.firstColumn == 0 && dst.columnCount == dst.cols);
  // Output pixel d samples the source at d / 2 - 1 / 4: weights (3/4, 1/4) alternate sides, and the
  // outermost output pixels repeat the edge. Every product and sum is exact for 8-bit sources.
  const auto source = [](int d, int size, int& s, float& f) {
    const float position = static_cast<float>((d + 0.5) * 0.5 - 0.5);
    s = cvFloor(position);
    f = position - static_cast<float>(s);
    if (s < 0) {
      s = 0;
      f = 0.0f;
    }
    if (s >= size - 1) {
      s = size - 1;
      f = 0.0f;
    }
  };
  const int cols = gray.cols;
  std::vector<float> upper(static_cast<std::size_t>(dst.cols)), lower(static_cast<std::size_t>(dst.cols));
  std::vector<int> columnSource(static_cast<std::size_t>(dst.cols));
  std::vector<float> columnWeight(static_cast<std::size_t>(dst.cols));
  for (int d = 0; d < dst.cols; ++d) source(d, cols, columnSource[d], columnWeight[d]);
  const auto horizontal = [&](int sourceRow, std::vector<float>& out) {
    const float* in = gray.ptr<float>(sourceRow);
    for (int d = 0; d < dst.cols; ++d) {
      const int s = columnSource[d];
      const float f = columnWeight[d];
      out[d] = in[s] * (1.0f - f) + in[std::min(s + 1, cols - 1)] * f;
    }
  };
  for (int y = dst.first; y < dst.first + dst.count; ++y) {
    int s;
    float f;
    source(y, gray.rows, s, f);
    horizontal(s, upper);
    horizontal(std::min(s + 1, gray.rows - 1), lower);
    float* out = dst.heldRow(y);
    for (int d = 0; d < dst.cols; ++d) out[d] = upper[d] * (1.0f - f) + lower[d] * f;
  }
}

}  // namespace veldor
