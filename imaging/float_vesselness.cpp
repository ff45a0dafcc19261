#include "imaging/float_vesselness.h"

#include "imaging/plane_allocation.h"
#include "imaging/separable_hessian.h"
#include "imaging/vector_instructions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// This file is compiled with -ffp-contract=fast (products and sums fuse into multiply-adds where the
// instruction set has them) and -fno-math-errno (square roots become vector instructions). The kernels
// are written once with vectors of L floats and compiled for 16 (AVX-512), 8 (AVX2 with FMA) and 4
// (SSE2, no fused multiply-adds) lanes; vectorInstructions() chooses.
#if defined(__GNUC__) && defined(__x86_64__)
#define VELDOR_INLINE __attribute__((always_inline)) inline
#define VELDOR_HAVE_WIDE_PATHS 1
#else
#define VELDOR_INLINE inline
#define VELDOR_HAVE_WIDE_PATHS 0
#endif

namespace veldor {
namespace {

// Output rows per band, the unit of work of a thread: each band also reads maxRadius source rows
// above and below it, which costs a conversion of those rows and no filtering.
constexpr int kBandRows = 128;
// Padded rows reach this many floats beyond the image and its border (two vectors of 16 lanes).
constexpr int kSlack = 32;

// One scale's 1-D taps in float, offsets t = 0..radius: `across` within a row (along v), `down`
// across rows (along u) with the scale normalisation sigma² folded in.
struct ScaleTaps {
  int radius = 0;
  std::vector<float> acrossSmooth;  // e(t), times the grey-level scale
  std::vector<float> acrossSecond;  // (t²/s² − 1) e(t), times the grey-level scale
  std::vector<float> acrossFirst;   // t e(t), times the grey-level scale (odd)
  std::vector<float> downSecond;    // (t²/s² − 1) e(t) / (2π s²)
  std::vector<float> downSmooth;    // e(t) / (2π s²)
  std::vector<float> downFirst;     // t e(t) / (2π s⁴) (odd)
};

// What every band reads and where it writes.
struct VesselnessJob {
  cv::Mat grey;  // CV_8U or CV_32F
  cv::Mat mask;
  cv::Mat out;   // CV_32F response or CV_8U threshold
  std::uint8_t* outData = nullptr;  // out's pixels, rows outStep bytes apart (each band writes its own rows)
  std::size_t outStep = 0;
  std::vector<ScaleTaps> scales;  // in increasing sigma, so radii do not decrease
  int maxRadius = 0;
  float inverseBeta2 = 0.0f;
  float inverseC2 = 0.0f;
  bool darkVessels = true;
  std::vector<int> sourceColumn;  // [c] = image column of padded column c − maxRadius, reflect-101
  std::vector<int> maskFirst;     // per row: the first column of the mask, cols when there is none
  std::vector<int> maskLast;      // per row: the last column of the mask, −1 when there is none
};

// One thread's working memory, reused from band to band and from call to call.
struct BandMemory {
  LargeVector<float> ring;  // 2 maxRadius + 1 source rows with their border columns, on cache lines
  LargeVector<float> down;  // one row filtered down: second derivative, smoothing, first derivative
  LargeVector<float> best;  // the running maximum over the scales of the row being measured
  std::vector<const float*> window;
};

VesselnessJob makeJob(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options, int outType);
void runJob(VesselnessJob& job);

}  // namespace

cv::Mat vesselnessInMask(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options) {
  VesselnessJob job = makeJob(grey, mask, options, CV_32F);
  runJob(job);
  return job.out;
}

cv::Mat thresholdedVesselness(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options) {
  VesselnessJob job = makeJob(grey, mask, options, CV_8U);
  runJob(job);
  return job.out;
}

namespace {

VesselnessJob makeJob(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options, int outType) {
  CV_Assert(grey.type() == CV_8UC1 || grey.type() == CV_32FC1);
  CV_Assert(mask.type() == CV_8UC1 && mask.size() == grey.size());
  if (options.scaleStep <= 0 && options.firstScale <= options.lastScale) {
    CV_Error(cv::Error::StsBadArg, "vesselness scale step must be positive");
  }
  VesselnessJob job;
  job.grey = grey;
  job.mask = mask;
  job.out = allocatePlane(grey.size(), outType);  // every row is written whole
  job.outData = job.out.data;
  job.outStep = job.out.step;
  const double greyScale = grey.depth() == CV_8U ? 1.0 / 255.0 : 1.0;
  for (float sigma = static_cast<float>(options.firstScale); sigma <= options.lastScale; sigma += options.scaleStep) {
    const SeparableHessianFactors factors = separableHessianFactors(sigma);
    const double normalisation = static_cast<double>(sigma) * sigma;
    ScaleTaps taps;
    taps.radius = factors.radius;
    for (int t = 0; t <= factors.radius; ++t) {
      taps.acrossSmooth.push_back(static_cast<float>(factors.columnSmooth[t] * greyScale));
      taps.acrossSecond.push_back(static_cast<float>(factors.columnSecond[t] * greyScale));
      taps.acrossFirst.push_back(static_cast<float>(factors.columnFirst[t] * greyScale));
      taps.downSecond.push_back(static_cast<float>(factors.rowSecond[t] * normalisation));
      taps.downSmooth.push_back(static_cast<float>(factors.rowSmooth[t] * normalisation));
      taps.downFirst.push_back(static_cast<float>(factors.rowFirst[t] * normalisation));
    }
    job.maxRadius = std::max(job.maxRadius, taps.radius);
    job.scales.push_back(std::move(taps));
  }
  job.inverseBeta2 = 1.0f / (2.0f * options.blobnessScale * options.blobnessScale);
  job.inverseC2 = 1.0f / (2.0f * options.structureScale * options.structureScale);
  job.darkVessels = options.darkVessels;
  const int padding = job.maxRadius;
  for (int c = 0; c < grey.cols + 2 * padding + kSlack; ++c) {
    job.sourceColumn.push_back(cv::borderInterpolate(c - padding, grey.cols, cv::BORDER_REFLECT_101));
  }
  job.maskFirst.assign(grey.rows, grey.cols);
  job.maskLast.assign(grey.rows, -1);
  for (int y = 0; y < grey.rows; ++y) {
    const std::uint8_t* inside = mask.ptr<std::uint8_t>(y);
    int first = 0, last = grey.cols - 1;
    while (first < grey.cols && inside[first] == 0) ++first;
    while (last > first && inside[last] == 0) --last;
    if (first < grey.cols) {
      job.maskFirst[y] = first;
      job.maskLast[y] = last;
    }
  }
  return job;
}

// Vectors of L lanes: floats, 32-bit integers of the same width, and L bytes.
template <int L>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * L)));
  typedef std::int32_t I __attribute__((vector_size(4 * L)));
  typedef std::int8_t B __attribute__((vector_size(L)));
};

template <class V>
VELDOR_INLINE void load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof(V));
}

template <class V>
VELDOR_INLINE void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof(V));
}

// x = exp(x) for x <= 0: exp(r) · 2^n with n = round(x / ln 2), |r| <= ln 2 / 2, a degree-6
// polynomial for exp(r) (relative error about 1e-7); 0 below −87, where float results stop being
// normal.
template <int L>
VELDOR_INLINE void expOfNonPositive(typename Lanes<L>::F& x) {
  using F = typename Lanes<L>::F;
  using I = typename Lanes<L>::I;
  const F lowest = F{} - 87.0f;
  const auto tooSmall = x < lowest;
  const F clamped = tooSmall ? lowest : x;
  const F shifter = F{} + 12582912.0f;  // 1.5 · 2^23: adding it rounds to an integer
  const F n = (clamped * 1.44269504088896341f + shifter) - shifter;
  const F r = (clamped - n * 0.693359375f) - n * -2.12194440e-4f;
  F p = F{} + 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const F y = p * (r * r) + r + 1.0f;
  const I exponent = (__builtin_convertvector(n, I) + 127) << 23;
  F scale;
  std::memcpy(&scale, &exponent, sizeof(F));
  const F result = y * scale;
  x = tooSmall ? F{} : result;
}

// best = max(best, V) with V the Frangi measure of the normalised Hessian (uu, uv, vv), as
// vesselnessAt computes it: eigenvalues ordered by magnitude (ties keep the larger root first), a zero
// l2 replaced by the smallest positive float, zero for the wrong polarity.
template <int L>
VELDOR_INLINE void measure(const typename Lanes<L>::F& uu, const typename Lanes<L>::F& uv,
                           const typename Lanes<L>::F& vv, const VesselnessJob& job, typename Lanes<L>::F& best) {
  using F = typename Lanes<L>::F;
  const F sum = uu + vv;
  const F difference = uu - vv;
  F t = difference * difference + 4.0f * uv * uv;
  for (int k = 0; k < L; ++k) t[k] = __builtin_sqrtf(t[k]);  // becomes one vector square root
  const F mu1 = (sum + t) * 0.5f;
  const F mu2 = (sum - t) * 0.5f;
  const F absolute1 = mu1 > -mu1 ? mu1 : -mu1;
  const F absolute2 = mu2 > -mu2 ? mu2 : -mu2;
  const auto swap = absolute1 > absolute2;
  const F lambda1 = swap ? mu2 : mu1;
  F lambda2 = swap ? mu1 : mu2;
  lambda2 = lambda2 == 0.0f ? F{} + std::numeric_limits<float>::denorm_min() : lambda2;
  // One comparison per condition: the compiler handles a combination of comparisons of wide vectors
  // badly, one lane at a time.
  const auto wrongPolarity = lambda2 * (job.darkVessels ? 1.0f : -1.0f) < 0.0f;
  const F ratio = lambda1 / lambda2;
  F blob = -(ratio * ratio) * job.inverseBeta2;
  F structure = -(lambda1 * lambda1 + lambda2 * lambda2) * job.inverseC2;
  expOfNonPositive<L>(blob);
  expOfNonPositive<L>(structure);
  F v = blob * (1.0f - structure);
  v = wrongPolarity ? F{} : v;
  best = v > best ? v : best;
}

// Returns whether any lane of `mask` (lanes 0 or −1) is set: the lanes narrowed to bytes and read as
// 64-bit words.
template <int L>
VELDOR_INLINE bool anyLane(const typename Lanes<L>::I& mask) {
  const typename Lanes<L>::B bytes = __builtin_convertvector(mask, typename Lanes<L>::B);
  std::uint64_t words[(L + 7) / 8] = {};
  std::memcpy(words, &bytes, L);
  std::uint64_t any = 0;
  for (const std::uint64_t word : words) any |= word;
  return any != 0;
}

// Returns whether no lane of the vector (uu, uv, vv) can change which side of 0.5 best is on: each lane
// is already at least 0.5, or its measure is 0 (dark vessels and a trace of at most 0, so that l2 <= 0
// even where the roots tie) or below 0.5 for sure (a structure term 1 − exp(−S/c2) below 0.4985: the
// margin is far beyond the rounding of the measure).
template <int L>
VELDOR_INLINE bool decidedAtThreshold(const typename Lanes<L>::F& uu, const typename Lanes<L>::F& uv,
                                      const typename Lanes<L>::F& vv, const VesselnessJob& job,
                                      const typename Lanes<L>::F& best) {
  using F = typename Lanes<L>::F;
  const F sum = uu + vv;
  const F difference = uu - vv;
  // S = l1² + l2² = (sum² + t²) / 2 with t the square root below.
  const F tSquared = difference * difference + 4.0f * uv * uv;
  const F structure = (sum * sum + tSquared) * 0.5f * job.inverseC2;
  // A lane is open when best < 0.5, structure > 0.69 and (for dark vessels) sum > 0: when the largest
  // of best − 0.5, 0.69 − structure and −sum is negative. One comparison: the compiler handles a
  // combination of comparisons of wide vectors badly, one lane at a time.
  F open = best - 0.5f;
  const F low = 0.69f - structure;
  open = open > low ? open : low;
  if (job.darkVessels) open = open > -sum ? open : -sum;
  return !anyLane<L>(open < 0.0f);
}

// Fills a padded row with source row `row` (reflect-101), in float: padded[c] is image column
// c − maxRadius, for c < cols + 2 maxRadius + kSlack.
void loadPaddedRow(const VesselnessJob& job, int row, float* padded) {
  const int sourceRow = cv::borderInterpolate(row, job.grey.rows, cv::BORDER_REFLECT_101);
  const int cols = job.grey.cols;
  const int border = job.maxRadius;
  const int count = cols + 2 * border + kSlack;
  const int* sourceColumn = job.sourceColumn.data();
  if (job.grey.depth() == CV_32F) {
    const float* in = job.grey.ptr<float>(sourceRow);
    for (int c = 0; c < border; ++c) padded[c] = in[sourceColumn[c]];
    std::memcpy(padded + border, in, sizeof(float) * cols);
    for (int c = border + cols; c < count; ++c) padded[c] = in[sourceColumn[c]];
    return;
  }
  const std::uint8_t* in = job.grey.ptr<std::uint8_t>(sourceRow);
  for (int c = 0; c < border; ++c) padded[c] = in[sourceColumn[c]];
  float* middle = padded + border;
  for (int c = 0; c < cols; ++c) middle[c] = in[c];  // the compiler vectorises the conversion
  for (int c = border + cols; c < count; ++c) padded[c] = in[sourceColumn[c]];
}

// Vectors filtered at once: enough independent sums to hide the latency of the multiply-adds, few
// enough to stay in registers (16 of them below AVX-512, 32 with it).
template <int L>
constexpr int kBlock = 4;

// The three filters across rows at one scale for B vectors from column j: rows[t] + offset (|t| <= r)
// is source row y + t; writes the second derivative, the smoothing and the first derivative along u.
template <int L, int B>
VELDOR_INLINE void filterDownBlock(const float* const* rows, int offset, const ScaleTaps& taps, int j,
                                   float* second, float* smooth, float* first) {
  using F = typename Lanes<L>::F;
  const float* a = taps.downSecond.data();
  const float* b = taps.downSmooth.data();
  const float* c = taps.downFirst.data();
  F q[B], s[B], f[B];
  for (int k = 0; k < B; ++k) {
    F x;
    load(x, rows[0] + offset + j + k * L);
    q[k] = x * a[0];
    s[k] = x * b[0];
    f[k] = F{};
  }
  for (int t = 1; t <= taps.radius; ++t) {
    const float* above = rows[-t] + offset + j;
    const float* below = rows[t] + offset + j;
    for (int k = 0; k < B; ++k) {
      F up, down;
      load(up, above + k * L);
      load(down, below + k * L);
      const F pair = up + down;
      q[k] += pair * a[t];
      s[k] += pair * b[t];
      f[k] += (down - up) * c[t];
    }
  }
  for (int k = 0; k < B; ++k) {
    store(second + j + k * L, q[k]);
    store(smooth + j + k * L, s[k]);
    store(first + j + k * L, f[k]);
  }
}

// filterDownBlock over columns [0, vectors · L).
template <int L>
VELDOR_INLINE void filterDown(const float* const* rows, int offset, const ScaleTaps& taps, int vectors,
                              float* second, float* smooth, float* first) {
  constexpr int B = kBlock<L>;
  int j = 0;
  for (; j + B * L <= vectors * L; j += B * L) filterDownBlock<L, B>(rows, offset, taps, j, second, smooth, first);
  for (; j + 2 * L <= vectors * L; j += 2 * L) filterDownBlock<L, 2>(rows, offset, taps, j, second, smooth, first);
  for (; j < vectors * L; j += L) filterDownBlock<L, 1>(rows, offset, taps, j, second, smooth, first);
}

// Duu, Duv and Dvv of B vectors from column j, from the rows filtered down (second[i], smooth[i] and
// first[i] being column i), each folded into best as its vesselness. With `thresholdOnly`, vectors
// whose every lane is decided (see decidedAtThreshold) skip the measure, which leaves such lanes on
// the same side of 0.5.
template <int L, int B, bool thresholdOnly>
VELDOR_INLINE void filterAcrossBlock(const float* second, const float* smooth, const float* first,
                                     const ScaleTaps& taps, int j, const VesselnessJob& job, float* best) {
  using F = typename Lanes<L>::F;
  const float* a = taps.acrossSmooth.data();
  const float* b = taps.acrossSecond.data();
  const float* c = taps.acrossFirst.data();
  F uu[B], vv[B], uv[B];
  for (int k = 0; k < B; ++k) {
    F q, s;
    load(q, second + j + k * L);
    load(s, smooth + j + k * L);
    uu[k] = q * a[0];
    vv[k] = s * b[0];
    uv[k] = F{};
  }
  for (int t = 1; t <= taps.radius; ++t) {
    for (int k = 0; k < B; ++k) {
      const int i = j + k * L;
      F q0, q1, s0, s1, f0, f1;
      load(q0, second + i - t);
      load(q1, second + i + t);
      load(s0, smooth + i - t);
      load(s1, smooth + i + t);
      load(f0, first + i - t);
      load(f1, first + i + t);
      uu[k] += (q0 + q1) * a[t];
      vv[k] += (s0 + s1) * b[t];
      uv[k] += (f1 - f0) * c[t];
    }
  }
  for (int k = 0; k < B; ++k) {
    F current;
    load(current, best + j + k * L);
    if (thresholdOnly && decidedAtThreshold<L>(uu[k], uv[k], vv[k], job, current)) continue;
    measure<L>(uu[k], uv[k], vv[k], job, current);
    store(best + j + k * L, current);
  }
}

// filterAcrossBlock over columns [0, vectors · L).
template <int L, bool thresholdOnly>
VELDOR_INLINE void filterAcrossAndMeasure(const float* second, const float* smooth, const float* first,
                                          const ScaleTaps& taps, int vectors, const VesselnessJob& job,
                                          float* best) {
  constexpr int B = kBlock<L>;
  int j = 0;
  for (; j + B * L <= vectors * L; j += B * L) {
    filterAcrossBlock<L, B, thresholdOnly>(second, smooth, first, taps, j, job, best);
  }
  for (; j + 2 * L <= vectors * L; j += 2 * L) {
    filterAcrossBlock<L, 2, thresholdOnly>(second, smooth, first, taps, j, job, best);
  }
  for (; j < vectors * L; j += L) filterAcrossBlock<L, 1, thresholdOnly>(second, smooth, first, taps, j, job, best);
}

// Writes output row y: the running maximum best[c − first] over the mask's columns [first, end) of
// the row, 0 elsewhere (or its threshold at 0.5 as 255 or 0).
void writeRow(const VesselnessJob& job, int y, int first, int end, const float* best) {
  const int cols = job.grey.cols;
  const std::uint8_t* inside = job.mask.ptr<std::uint8_t>(y);
  if (job.out.depth() == CV_32F) {
    float* out = reinterpret_cast<float*>(job.outData + y * job.outStep);
    std::fill(out, out + cols, 0.0f);
    for (int c = first; c < end; ++c) out[c] = inside[c] ? best[c - first] : 0.0f;
    return;
  }
  std::uint8_t* out = job.outData + y * job.outStep;
  std::memset(out, 0, cols);
  for (int c = first; c < end; ++c) out[c] = inside[c] != 0 && best[c - first] >= 0.5f ? 255 : 0;
}

// The hot kernels of one instruction set.
struct RowKernels {
  int lanes;
  void (*filterDown)(const float* const* rows, int offset, const ScaleTaps& taps, int vectors, float* second,
                     float* smooth, float* first);
  void (*measureAcross)(const float* second, const float* smooth, const float* first, const ScaleTaps& taps,
                        int vectors, const VesselnessJob& job, float* best);
  void (*thresholdAcross)(const float* second, const float* smooth, const float* first, const ScaleTaps& taps,
                          int vectors, const VesselnessJob& job, float* best);
};

// Measures the band of output rows [firstRow, endRow), each over the columns of its mask. Source rows
// enter a ring of 2 maxRadius + 1 padded rows; once the ring holds the rows around output row y,
// every scale filters them down (over the mask's columns and r more on each side) and then across,
// into the vesselness of row y.
void measureBand(const VesselnessJob& job, const RowKernels& kernels, int firstRow, int endRow, BandMemory& memory) {
  const int L = kernels.lanes;
  const int maxRadius = job.maxRadius;
  // Rows of whole cache lines, so that the filters down read aligned vectors.
  const int paddedWidth = (job.grey.cols + 2 * maxRadius + kSlack + 15) / 16 * 16;
  const int slots = 2 * maxRadius + 1;
  memory.ring.resize(static_cast<std::size_t>(slots) * paddedWidth);
  memory.down.resize(3 * static_cast<std::size_t>(paddedWidth));
  memory.best.resize(paddedWidth);
  memory.window.resize(slots);
  float* second = memory.down.data();
  float* smooth = second + paddedWidth;
  float* first = smooth + paddedWidth;
  const auto slotOf = [&](int row) { return ((row % slots) + slots) % slots; };
  const auto slotRow = [&](int row) { return memory.ring.data() + static_cast<std::size_t>(slotOf(row)) * paddedWidth; };

  // Only the rows from the band's first to its last row with mask pixels are measured.
  int firstMeasured = firstRow, endMeasured = endRow;
  while (firstMeasured < endRow && job.maskLast[firstMeasured] < 0) ++firstMeasured;
  while (endMeasured > firstMeasured && job.maskLast[endMeasured - 1] < 0) --endMeasured;
  for (int y = firstRow; y < endRow; ++y) {
    if (y < firstMeasured || y >= endMeasured) writeRow(job, y, 0, 0, memory.best.data());
  }
  if (firstMeasured >= endMeasured) return;

  for (int k = firstMeasured - maxRadius; k < endMeasured + maxRadius; ++k) {
    loadPaddedRow(job, k, slotRow(k));
    const int y = k - maxRadius;
    if (y < firstMeasured) continue;
    const int firstColumn = job.maskFirst[y];
    const int endColumn = job.maskLast[y] + 1;
    if (endColumn <= firstColumn || job.scales.empty()) {
      writeRow(job, y, 0, 0, memory.best.data());
      continue;
    }
    const int vectors = (endColumn - firstColumn + L - 1) / L;
    for (int t = -maxRadius; t <= maxRadius; ++t) memory.window[t + maxRadius] = slotRow(y + t);
    std::fill(memory.best.data(), memory.best.data() + vectors * L, 0.0f);
    for (const ScaleTaps& taps : job.scales) {
      // The scale needs image columns [firstColumn − r, firstColumn + vectors · L + r) filtered down;
      // padded column c + maxRadius holds image column c. The filter starts at the vector boundary
      // below, `lead` columns early.
      const int start = firstColumn - taps.radius + maxRadius;
      const int aligned = start / L * L;
      const int lead = start - aligned;
      const int downVectors = (lead + vectors * L + 2 * taps.radius + L - 1) / L;
      kernels.filterDown(memory.window.data() + maxRadius, aligned, taps, downVectors, second, smooth, first);
      const int centre = lead + taps.radius;
      (job.out.depth() == CV_8U ? kernels.thresholdAcross : kernels.measureAcross)(
          second + centre, smooth + centre, first + centre, taps, vectors, job, memory.best.data());
    }
    writeRow(job, y, firstColumn, endColumn, memory.best.data());
  }
}

// The kernels compiled for each instruction set. Each is flattened into one function, so that its
// helpers are compiled for that set.
#if VELDOR_HAVE_WIDE_PATHS
#define VELDOR_KERNEL(set) __attribute__((target(set), flatten))
#else
#define VELDOR_KERNEL(set)
#endif

// Defines filterDownL, measureAcrossL and thresholdAcrossL, the kernels of L lanes, for `set`.
#define VELDOR_ROW_KERNELS(L, set)                                                                             \
  VELDOR_KERNEL(set)                                                                                           \
  void filterDown##L(const float* const* rows, int offset, const ScaleTaps& taps, int vectors, float* second, \
                     float* smooth, float* first) {                                                          \
    filterDown<L>(rows, offset, taps, vectors, second, smooth, first);                                       \
  }                                                                                                            \
  VELDOR_KERNEL(set)                                                                                           \
  void measureAcross##L(const float* second, const float* smooth, const float* first, const ScaleTaps& taps,  \
                        int vectors, const VesselnessJob& job, float* best) {                                 \
    filterAcrossAndMeasure<L, false>(second, smooth, first, taps, vectors, job, best);                        \
  }                                                                                                            \
  VELDOR_KERNEL(set)                                                                                           \
  void thresholdAcross##L(const float* second, const float* smooth, const float* first, const ScaleTaps& taps, \
                          int vectors, const VesselnessJob& job, float* best) {                               \
    filterAcrossAndMeasure<L, true>(second, smooth, first, taps, vectors, job, best);                         \
  }

#if VELDOR_HAVE_WIDE_PATHS
VELDOR_ROW_KERNELS(16, "avx512f")
VELDOR_ROW_KERNELS(8, "avx2,fma")
#endif
VELDOR_ROW_KERNELS(4, "sse2")

#undef VELDOR_ROW_KERNELS
#undef VELDOR_KERNEL

const RowKernels& chosenKernels() {
#if VELDOR_HAVE_WIDE_PATHS
  static const RowKernels wide = {16, filterDown16, measureAcross16, thresholdAcross16};
  static const RowKernels avx2 = {8, filterDown8, measureAcross8, thresholdAcross8};
  if (mayUse(VectorInstructions::Avx512)) return wide;
  if (mayUse(VectorInstructions::Avx2)) return avx2;
#endif
  static const RowKernels plain = {4, filterDown4, measureAcross4, thresholdAcross4};
  return plain;
}

void runJob(VesselnessJob& job) {
  const int rows = job.grey.rows;
  const int bands = (rows + kBandRows - 1) / kBandRows;
  const RowKernels& kernels = chosenKernels();
#pragma omp parallel
  {
    static thread_local BandMemory memory;
#pragma omp for schedule(dynamic)
    for (int band = 0; band < bands; ++band) {
      measureBand(job, kernels, band * kBandRows, std::min(rows, (band + 1) * kBandRows), memory);
    }
  }
}

}  // namespace
}  // namespace veldor
