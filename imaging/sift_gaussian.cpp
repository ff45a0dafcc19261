#include "imaging/sift_gaussian.h"

#include "imaging/vector_instructions.h"

#include <opencv2/imgproc.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// The same sums as horizontalRowFused and verticalRowFused, sixteen columns to a register.
__attribute__((target("avx512f"))) void horizontalRowWide(const float* in, float* out, int cols, const float* taps,
                                                         int size) {
  int x = 0;
  for (; x + 64 <= cols; x += 64) {
    const __m512 first = _mm512_set1_ps(taps[0]);
    __m512 s[4];
    for (int v = 0; v < 4; ++v) s[v] = _mm512_mul_ps(_mm512_loadu_ps(in + x + 16 * v), first);
    for (int k = 1; k < size; ++k) {
      const __m512 tap = _mm512_set1_ps(taps[k]);
      const float* source = in + x + k;
      for (int v = 0; v < 4; ++v) s[v] = _mm512_fmadd_ps(_mm512_loadu_ps(source + 16 * v), tap, s[v]);
    }
    for (int v = 0; v < 4; ++v) _mm512_storeu_ps(out + x + 16 * v, s[v]);
  }
  // The last columns sixteen at a time, the final ones masked.
  for (; x < cols; x += 16) {
    const __mmask16 lanes = cols - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (cols - x)) - 1);
    __m512 sum = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, in + x), _mm512_set1_ps(taps[0]));
    for (int k = 1; k < size; ++k) {
      sum = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(lanes, in + x + k), _mm512_set1_ps(taps[k]), sum);
    }
    _mm512_mask_storeu_ps(out + x, lanes, sum);
  }
}

__attribute__((target("avx512f"))) void verticalRowWide(const float* const* above, const float* const* below,
                                                       const float* centre, float* out, int cols,
                                                       const float* halfTaps, int radius) {
  int x = 0;
  for (; x + 64 <= cols; x += 64) {
    const __m512 first = _mm512_set1_ps(halfTaps[0]);
    __m512 s[4];
    for (int v = 0; v < 4; ++v) s[v] = _mm512_mul_ps(_mm512_loadu_ps(centre + x + 16 * v), first);
    for (int j = 1; j <= radius; ++j) {
      const __m512 tap = _mm512_set1_ps(halfTaps[j]);
      const float* a = above[j] + x;
      const float* b = below[j] + x;
      for (int v = 0; v < 4; ++v) {
        s[v] = _mm512_fmadd_ps(_mm512_add_ps(_mm512_loadu_ps(b + 16 * v), _mm512_loadu_ps(a + 16 * v)), tap, s[v]);
      }
    }
    for (int v = 0; v < 4; ++v) _mm512_storeu_ps(out + x + 16 * v, s[v]);
  }
  for (; x < cols; x += 16) {
    const __mmask16 lanes = cols - x >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (cols - x)) - 1);
    __m512 sum = _mm512_mul_ps(_mm512_maskz_loadu_ps(lanes, centre + x), _mm512_set1_ps(halfTaps[0]));
    for (int j = 1; j <= radius; ++j) {
      const __m512 pair =
          _mm512_add_ps(_mm512_maskz_loadu_ps(lanes, below[j] + x), _mm512_maskz_loadu_ps(lanes, above[j] + x));
      sum = _mm512_fmadd_ps(pair, _mm512_set1_ps(halfTaps[j]), sum);
    }
    _mm512_mask_storeu_ps(out + x, lanes, sum);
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

// Makes `buffer` hold at least `size` floats; it is never shrunk, so that working memory reused for
// windows of varying sizes is not filled with zeros again each time it grows back.
void growTo(std::vector<float>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// Output rows blurred vertically together, a strip of columns at a time.
constexpr int kBlockRows = 8;
constexpr int kStripColumns = 256;
constexpr std::size_t kCacheLine = 64;  // bytes
constexpr std::size_t kLineFloats = kCacheLine / sizeof(float);

// Rows of the ring of horizontally blurred source rows: those a block of output rows reads.
int ringRows(int radius) { return 2 * radius + kBlockRows; }

// Returns index i of a line of `size` pixels reflected at its ends without repeating them (reflect-101),
// as the library's border interpolation does.
inline int reflected(int i, int size) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(size)) return i;
  return cv::borderInterpolate(i, size, cv::BORDER_REFLECT_101);
}

using HorizontalRow = void (*)(const float*, float*, int, const float*, int);
using VerticalRow = void (*)(const float* const*, const float* const*, const float*, float*, int, const float*, int);

// Source row y (0 <= y < rows) of a blur blurred horizontally over dst's columns, in ring slot y mod
// ringRows.
void blurHorizontally(RowBlur& blur, int y, HorizontalRow horizontal) {
  const LevelRows &src = blur.src, &dst = blur.dst;
  const GaussianTaps& gaussian = *blur.taps;
  const int radius = gaussian.radius, size = 2 * radius + 1, cols = src.cols;
  const int dc0 = dst.firstColumn, dc1 = dst.firstColumn + dst.columnCount;
  // Outputs whose taps all fall inside the level read the source row in place; the few within the
  // radius of a side read a copy with the reflected columns.
  int interiorFirst = std::max(dc0, radius), interiorEnd = std::min(dc1, cols - radius);
  if (interiorFirst >= interiorEnd) interiorFirst = interiorEnd = dc1;
  const int edges[2][2] = {{dc0, std::min(interiorFirst, dc1)}, {std::max(interiorEnd, dc0), dc1}};
  const float* in = blur.upsampled ? blur.upsampled->row(y) : src.heldRow(y);
  float* out = blur.ring + static_cast<std::size_t>(y % ringRows(radius)) * blur.ringStride;
  if (interiorFirst < interiorEnd) {
    horizontal(in + (interiorFirst - radius - src.firstColumn), out + (interiorFirst - dc0), interiorEnd - interiorFirst,
               gaussian.taps.data(), size);
  }
  float* extended = blur.extended.data();
  for (const auto& edge : edges) {
    if (edge[0] >= edge[1]) continue;
    for (int x = edge[0] - radius; x < edge[1] + radius; ++x) {
      extended[x - (edge[0] - radius)] = in[reflected(x, cols) - src.firstColumn];
    }
    horizontal(extended, out + (edge[0] - dc0), edge[1] - edge[0], gaussian.taps.data(), size);
  }
}

void blurRows(RowBlur& blur, int end, HorizontalRow horizontal, VerticalRow vertical) {
  const LevelRows& dst = blur.dst;
  const int radius = blur.taps->radius, ring = ringRows(radius), rows = blur.src.rows;
  const float* halfTaps = blur.taps->taps.data() + radius;
  // Output row y reads source rows y - radius .. y + radius reflected at the level's edges, all of
  // which lie in [max(0, y - radius), min(rows - 1, y + radius)]: the ring holds them for a block.
  const auto sourceRow = [&](int y) {
    return blur.ring + static_cast<std::size_t>(reflected(y, rows) % ring) *
                           blur.ringStride;
  };
  const float* above[64];
  const float* below[64];
  const float* sources[kBlockRows][128];  // per output row of a block, its source rows -radius .. radius
  while (blur.done < end) {
    const int first = blur.done, last = std::min(end, first + kBlockRows);
    for (; blur.blurred <= std::min(rows - 1, last - 1 + radius); ++blur.blurred) {
      blurHorizontally(blur, blur.blurred, horizontal);
    }
    for (int y = first; y < last; ++y) {
      const float** rowsOf = sources[y - first];
      for (int j = -radius; j <= radius; ++j) rowsOf[j + radius] = sourceRow(y + j);
    }
    // A strip of columns at a time, so that the block's source rows are read from the first-level
    // cache by all its output rows.
    for (int x = 0; x < dst.columnCount; x += kStripColumns) {
      const int count = std::min(kStripColumns, dst.columnCount - x);
      for (int y = first; y < last; ++y) {
        const float* const* rowsOf = sources[y - first] + radius;
        for (int j = 1; j <= radius; ++j) {
          above[j] = rowsOf[-j] + x;
          below[j] = rowsOf[j] + x;
        }
        vertical(above, below, rowsOf[0] + x, dst.heldRow(y) + x, count, halfTaps, radius);
      }
    }
    blur.done = last;
  }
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

void startBlur(RowBlur& blur, const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps,
               UpsampledRows* upsampled) {
  const int radius = taps.radius, cols = src.cols, rows = src.rows;
  const int top = std::max(0, dst.first - radius);
  const int bottom = std::min(rows - 1, dst.first + dst.count - 1 + radius);
  const int left = dst.firstColumn - radius, right = dst.firstColumn + dst.columnCount - 1 + radius;
  CV_Assert(radius < 64 && src.holds(top, bottom, std::max(0, left), std::min(cols - 1, right)));
  blur.src = src;
  blur.dst = dst;
  blur.taps = &taps;
  blur.upsampled = upsampled;
  blur.done = dst.first;
  blur.blurred = top;
  // Ring rows start on cache lines, so that the vertical pass reads whole lines: strips of columns
  // start at multiples of sixteen floats.
  blur.ringStride = (static_cast<std::size_t>(dst.columnCount) + kLineFloats - 1) / kLineFloats * kLineFloats;
  growTo(blur.horizontal, blur.ringStride * static_cast<std::size_t>(ringRows(radius)) + kLineFloats);
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(blur.horizontal.data()) % kCacheLine;
  blur.ring = blur.horizontal.data() + (misalignment == 0 ? 0 : (kCacheLine - misalignment) / sizeof(float));
  growTo(blur.extended, static_cast<std::size_t>(dst.columnCount) + 2 * static_cast<std::size_t>(radius));
}

void blurRowsUntil(RowBlur& blur, int end) {
  static const bool wide = mayUse(VectorInstructions::Avx512);
  static const bool fused = mayUse(VectorInstructions::Avx2);
  end = std::min(end, blur.dst.first + blur.dst.count);
  // The widest registers the machine has; the sums are the same with either where fused
  // multiply-adds exist.
  if (wide) {
    blurRows(blur, end, horizontalRowWide, verticalRowWide);
  } else if (fused) {
    blurRows(blur, end, horizontalRowFused, verticalRowFused);
  } else {
    blurRows(blur, end, horizontalRowPlain, verticalRowPlain);
  }
}

void blurLevelRows(const LevelRows& src, const LevelRows& dst, const GaussianTaps& taps, RowBlur& blur) {
  startBlur(blur, src, dst, taps);
  blurRowsUntil(blur, dst.first + dst.count);
}

namespace {

// out[x] = in[x] for x in [first, end): 8-bit grey levels as floats.
__attribute__((target_clones("avx512f", "avx2", "default"))) void widenBytes(const uchar* in, float* out, int first,
                                                                            int end) {
  for (int x = first; x < end; ++x) out[x] = in[x];
}

// Output columns 2 i and 2 i + 1 for i in [first, end): (1/4, 3/4) of source columns i - 1 and i, and
// (3/4, 1/4) of i and i + 1; `out` is indexed by output column.
__attribute__((target_clones("avx512f", "avx2", "default"))) void interpolateAcross(const float* in, float* out,
                                                                                   int first, int end) {
  for (int i = first; i < end; ++i) {
    out[2 * i] = in[i - 1] * 0.25f + in[i] * 0.75f;
    out[2 * i + 1] = in[i] * 0.75f + in[i + 1] * 0.25f;
  }
}

// out[x] = upper[x] * upperWeight + lower[x] * lowerWeight for x in [0, count).
__attribute__((target_clones("avx512f", "avx2", "default"))) void blendRows(const float* upper, const float* lower,
                                                                           float upperWeight, float lowerWeight,
                                                                           float* out, int count) {
  for (int x = 0; x < count; ++x) out[x] = upper[x] * upperWeight + lower[x] * lowerWeight;
}

}  // namespace

void copyRows(const cv::Mat& gray, const LevelRows& dst) {
  CV_Assert((gray.type() == CV_32F || gray.type() == CV_8U) && dst.rows == gray.rows && dst.cols == gray.cols);
  const int d0 = dst.firstColumn, d1 = dst.firstColumn + dst.columnCount;
  for (int y = dst.first; y < dst.first + dst.count; ++y) {
    float* out = dst.heldRow(y) - d0;  // indexed by column
    if (gray.type() == CV_8U) {
      widenBytes(gray.ptr<uchar>(y), out, d0, d1);
    } else {
      std::copy(gray.ptr<float>(y) + d0, gray.ptr<float>(y) + d1, out + d0);
    }
  }
}

namespace {

// The source pixel (s) and the weight of the next one (f) of output pixel d of an upsampled line of
// `size` source pixels: it samples the source at d / 2 - 1 / 4, so weights (3/4, 1/4) alternate
// sides, and the outermost output pixels repeat the edge.
void upsampledSource(int d, int size, int& s, float& f) {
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
}

}  // namespace

void UpsampledRows::start(const cv::Mat& gray, int firstColumn, int columnCount) {
  CV_Assert(gray.type() == CV_32F || gray.type() == CV_8U);
  gray_ = gray;
  first_ = firstColumn;
  end_ = firstColumn + columnCount;
  for (std::vector<float>* v : {&upper_, &lower_, &row_}) growTo(*v, static_cast<std::size_t>(columnCount));
  if (gray.type() == CV_8U) growTo(widened_, static_cast<std::size_t>(gray.cols));
  upperRow_ = lowerRow_ = -1;
}

const float* UpsampledRows::row(int y) {
  rowInto(y, row_.data());
  return row_.data();
}

// Away from the edges output column 2 i takes (1/4, 3/4) of source columns i - 1 and i, and 2 i + 1
// takes (3/4, 1/4) of i and i + 1; the others (the edges, an odd first or last column of the window)
// as the general rule says. Every product and sum is exact for 8-bit sources.
void UpsampledRows::interpolate(int sourceRow, std::vector<float>& out) {
  const int cols = gray_.cols, outCols = 2 * cols;
  const float* in = nullptr;
  if (gray_.type() == CV_32F) {
    in = gray_.ptr<float>(sourceRow);
  } else {
    // The source columns the window reads, widened to floats.
    widenBytes(gray_.ptr<uchar>(sourceRow), widened_.data(), std::max(0, first_ / 2 - 1), std::min(cols, end_ / 2 + 2));
    in = widened_.data();
  }
  float* o = out.data() - first_;  // indexed by output column
  const int inner0 = (std::max(first_, 2) + 1) & ~1, inner1 = std::min(end_, outCols - 2) & ~1;
  if (inner0 < inner1) interpolateAcross(in, o, inner0 / 2, inner1 / 2);
  const auto general = [&](int from, int to) {
    for (int d = from; d < to; ++d) {
      int s;
      float f;
      upsampledSource(d, cols, s, f);
      o[d] = in[s] * (1.0f - f) + in[std::min(s + 1, cols - 1)] * f;
    }
  };
  general(first_, std::min(end_, inner0));
  general(std::max(first_, inner1), end_);
}

void UpsampledRows::rowInto(int y, float* out) {
  int s;
  float f;
  upsampledSource(y, gray_.rows, s, f);
  const int next = std::min(s + 1, gray_.rows - 1);
  // Consecutive output rows share source rows: each is interpolated across once.
  if (upperRow_ != s) {
    if (lowerRow_ == s) {
      std::swap(upper_, lower_);
      std::swap(upperRow_, lowerRow_);
    } else {
      interpolate(s, upper_);
      upperRow_ = s;
    }
  }
  if (lowerRow_ != next) {
    interpolate(next, lower_);
    lowerRow_ = next;
  }
  blendRows(upper_.data(), lower_.data(), 1.0f - f, f, out, end_ - first_);
}

void upsampleRows(const cv::Mat& gray, const LevelRows& dst) {
  CV_Assert(dst.rows == 2 * gray.rows && dst.cols == 2 * gray.cols);
  UpsampledRows rows;
  rows.start(gray, dst.firstColumn, dst.columnCount);
  for (int y = dst.first; y < dst.first + dst.count; ++y) rows.rowInto(y, dst.heldRow(y));
}

}  // namespace veldor
