#include "pose/trimmed_sum.h"

#include "pose/wide_vectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace veldor {

namespace {

constexpr std::int32_t kInfinityBits = 0x7f800000;
constexpr std::int16_t kBelowRange = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t kAboveRange = std::numeric_limits<std::int16_t>::max();

constexpr int kMaxBuckets = 254;  // histogram buckets at most, plus one for NaN
constexpr int kFewSteps = 3;      // ranks within the threshold bucket found by stepping, not by ordering
constexpr int kCrowdedBucket = 32;  // a threshold bucket with more values is cut into buckets again
constexpr int kMaxLevels = 3;       // times a crowded bucket is cut again at most

// The number of histogram buckets for n values: about one value per bucket.
int bucketCount(int n) { return std::clamp(n, 16, kMaxBuckets); }

// n rounded up to a whole number of 32-byte vectors of 16-bit keys.
int paddedLength(int n) { return (n + 15) / 16 * 16; }

std::int32_t toBits(float v) {
  std::int32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

float fromBits(std::int32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The sum of the `kept` smallest values given the kept-th smallest, `threshold` (a number): the values
// below it, plus as many copies of it as fill the kept count. A NaN compares false, so it is never
// counted below the threshold.
VELDOR_WIDE_VECTORS double sumUpTo(const float* values, int n, int kept, float threshold) {
  int below = 0;
#pragma omp simd reduction(+ : below)
  for (int i = 0; i < n; ++i) below += values[i] < threshold ? 1 : 0;
  // The values below keep their bits, the others become +0 (a mask, not a branch).
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) {
    const std::int32_t keep = -static_cast<std::int32_t>(values[i] < threshold);
    sum += static_cast<double>(fromBits(toBits(values[i]) & keep));
  }
  return sum + static_cast<double>(kept - below) * static_cast<double>(threshold);
}

// The number of keys below `candidate`, counted in 16-bit lanes over blocks short enough not to
// overflow them.
[[gnu::always_inline]] inline int countBelow(const std::int16_t* keys, int n, std::int16_t candidate) {
  constexpr int kBlock = 1 << 14;
  int total = 0;
  for (int start = 0; start < n; start += kBlock) {
    const int end = n - start < kBlock ? n : start + kBlock;
    std::int16_t below = 0;
#pragma omp simd reduction(+ : below)
    for (int i = start; i < end; ++i) below = static_cast<std::int16_t>(below + (keys[i] < candidate ? 1 : 0));
    total += below;
  }
  return total;
}

// Returns the largest t whose bits below `topBit` were chosen so that fewer than `rank` keys lie
// below t: the rank-th smallest key. Each step counts in one vectorised pass.
[[gnu::always_inline]] inline std::int16_t selectKey(const std::int16_t* keys, int n, int rank, int topBit, std::int16_t start) {
  std::int16_t threshold = start;
  for (int bit = topBit; bit >= 0; --bit) {
    const auto candidate = static_cast<std::int16_t>(threshold + (1 << bit));
    if (countBelow(keys, n, candidate) < rank) threshold = candidate;
  }
  return threshold;
}

// The selection for kept < n. Without the sign bit a distance's bit pattern orders like its value,
// with every NaN above infinity. The kept-th smallest pattern is found in two halves of 16 bits, each
// by bisection over 16-bit keys: first the high halves, then the low halves of the values whose high
// half matches (the others pinned below or above every candidate).
VELDOR_WIDE_VECTORS double bisectAndSum(float* values, int n, int kept, std::int16_t* high, std::int16_t* low) {
  // The key arrays are padded to whole vectors with keys that no candidate counts.
  const int padded = paddedLength(n);
  for (int i = n; i < padded; ++i) high[i] = low[i] = kAboveRange;
  int numbers = 0;
#pragma omp simd reduction(+ : numbers)
  for (int i = 0; i < n; ++i) {
    const float v = std::fabs(values[i]);
    values[i] = v;
    const std::int32_t bits = toBits(v);
    numbers += bits <= kInfinityBits ? 1 : 0;
    high[i] = static_cast<std::int16_t>(bits >> 16);
  }
  if (kept > numbers) return std::nan("");  // a NaN is among the kept values
  // High halves lie in 0 .. 0x7fff: bisect bits 14..0.
  const std::int16_t thresholdHigh = selectKey(high, padded, kept, 14, 0);
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    const auto lowBits = static_cast<std::int16_t>((toBits(values[i]) & 0xffff) ^ 0x8000);
    low[i] = high[i] < thresholdHigh ? kBelowRange : (high[i] > thresholdHigh ? kAboveRange : lowBits);
  }
  // Low halves, biased to signed order, lie in -0x8000 .. 0x7fff: bisect bits 15..0 from the bottom.
  const std::int16_t thresholdLow = selectKey(low, padded, kept, 15, kBelowRange);
  const std::int32_t threshold = (std::int32_t{thresholdHigh} << 16) | ((thresholdLow ^ 0x8000) & 0xffff);
  // The values below the threshold, plus as many copies of the threshold value as fill the kept count.
  // The threshold is a number, and a NaN compares false, so float comparisons select the same values.
  return sumUpTo(values, n, kept, fromBits(threshold));
}

// Returns the rank-th smallest (or with `fromTop` largest) of the values in bucket t, one
// distinct value per vectorised pass: the next value past the previous one, then how many equal it.
// Bucket values are numbers, and non-negative floats order like their bits.
VELDOR_WIDE_VECTORS float stepThroughBucket(const float* values, const std::int32_t* bucket, int n, int t, int rank,
                                            bool fromTop) {
  // Keys are the bits, or for the mirrored order the bits flipped below the sign (0x7fffffff − bits).
  const std::int32_t flip = fromTop ? 0x7fffffff : 0;
  constexpr std::int32_t kPastAll = std::numeric_limits<std::int32_t>::max();
  std::int32_t previous = -1;  // the key of the value passed last
  for (;;) {
    std::int32_t next = kPastAll;
#pragma omp simd reduction(min : next)
    for (int i = 0; i < n; ++i) {
      const std::int32_t key = toBits(values[i]) ^ flip;
      const bool candidate = (bucket[i] == t) & (key > previous);
      next = std::min(next, candidate ? key : kPastAll);
    }
    int equal = 0;
#pragma omp simd reduction(+ : equal)
    for (int i = 0; i < n; ++i) equal += (bucket[i] == t) & ((toBits(values[i]) ^ flip) == next) ? 1 : 0;
    if (equal >= rank) return fromBits(next ^ flip);
    rank -= equal;
    previous = next;
  }
}

// The selection for kept < n by a bucket histogram. The numbers' range [lo, hi] is cut into equal
// buckets; (v − lo)·scale rounded down is monotone in v, so every value in a lower bucket is below
// every value in a higher one. Counting the buckets from one end finds the bucket of the kept-th
// smallest, and only that bucket's few values are ordered. NaNs get a bucket of their own above all.
// Ranges the buckets cannot cut (an infinite end, a span too narrow for a finite scale) go to the
// bisection.
VELDOR_WIDE_VECTORS double bucketAndSum(float* values, int n, int kept, TrimmedSumWorkspace& workspace) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  float lo = kInfinity;
  float hi = -kInfinity;
  int numbers = 0;
#pragma omp simd reduction(min : lo) reduction(max : hi) reduction(+ : numbers)
  for (int i = 0; i < n; ++i) {
    const float v = std::fabs(values[i]);
    values[i] = v;
    const bool number = v <= kInfinity;
    numbers += number ? 1 : 0;
    lo = std::min(lo, number ? v : kInfinity);
    hi = std::max(hi, number ? v : -kInfinity);
  }
  if (kept > numbers) return std::nan("");  // a NaN is among the kept values
  if (lo == hi) return sumUpTo(values, n, kept, lo);
  const int buckets = bucketCount(n);
  const float scale = static_cast<float>(buckets) / (hi - lo);
  if (!(hi < kInfinity) || !(scale < kInfinity)) {
    return bisectAndSum(values, n, kept, workspace.high.data(), workspace.low.data());
  }
  std::int32_t* bucket = workspace.bucket.data();
  // Integer comparisons of the bit patterns (non-negative floats order like their bits) keep the loop
  // free of float comparisons, which would stop it from vectorising.
  const std::int32_t topBits = toBits(static_cast<float>(buckets - 1));
  const std::int32_t nanBucketBits = toBits(static_cast<float>(buckets));
#pragma omp simd
  for (int i = 0; i < n; ++i) {
    const float v = values[i];
    const std::int32_t scaled = toBits((v - lo) * scale);
    const std::int32_t b = toBits(v) <= kInfinityBits ? (scaled < topBits ? scaled : topBits) : nanBucketBits;
    bucket[i] = static_cast<std::int32_t>(fromBits(b));
  }
  int counts[kMaxBuckets + 1] = {};
  for (int i = 0; i < n; ++i) ++counts[bucket[i]];
  // The threshold bucket t: fewer than kept values lie below it, at least kept up to its end.
  int t = 0;
  int below = 0;
  if (2 * kept <= n) {
    while (below + counts[t] < kept) below += counts[t++];
  } else {
    t = buckets;
    int above = 0;
    while (n - above - counts[t] >= kept) above += counts[t--];
    below = n - above - counts[t];
  }
  // The threshold is the rank-th smallest of the bucket's values, or the mirrored rank from its top.
  int rank = kept - below;
  int size = counts[t];
  // Distances with far outliers crowd the lowest buckets: a crowded threshold bucket is cut again over
  // its own values' range, so that only a few values are ever ordered.
  for (int level = 0; size > kCrowdedBucket && level < kMaxLevels; ++level) {
    float bucketLo = kInfinity;
    float bucketHi = -kInfinity;
#pragma omp simd reduction(min : bucketLo) reduction(max : bucketHi)
    for (int i = 0; i < n; ++i) {
      const bool in = bucket[i] == t;
      bucketLo = std::min(bucketLo, in ? values[i] : kInfinity);
      bucketHi = std::max(bucketHi, in ? values[i] : -kInfinity);
    }
    // Every value of the bucket is the same: it is the threshold.
    if (!(bucketLo < bucketHi)) return sumUpTo(values, n, kept, bucketLo);
    const int subBuckets = bucketCount(size);
    const float subScale = static_cast<float>(subBuckets) / (bucketHi - bucketLo);
    if (!(subScale < kInfinity)) break;
    const std::int32_t subTopBits = toBits(static_cast<float>(subBuckets - 1));
    // Values outside the bucket get −1, which no sub-bucket has.
#pragma omp simd
    for (int i = 0; i < n; ++i) {
      const std::int32_t scaled = toBits((values[i] - bucketLo) * subScale);
      const auto sub = static_cast<std::int32_t>(fromBits(scaled < subTopBits ? scaled : subTopBits));
      bucket[i] = bucket[i] == t ? sub : -1;
    }
    int subCounts[kMaxBuckets] = {};
    for (int i = 0; i < n; ++i) {
      if (bucket[i] >= 0) ++subCounts[bucket[i]];
    }
    t = 0;
    while (subCounts[t] < rank) rank -= subCounts[t++];
    size = subCounts[t];
  }
  const int rankFromTop = size - rank + 1;
  float threshold;
  if (std::min(rank, rankFromTop) <= kFewSteps) {
    threshold = rank <= rankFromTop ? stepThroughBucket(values, bucket, n, t, rank, false)
                                    : stepThroughBucket(values, bucket, n, t, rankFromTop, true);
  } else {
    float* inBucket = workspace.candidates.data();
    int size = 0;
    for (int i = 0; i < n; ++i) {
      inBucket[size] = values[i];
      size += bucket[i] == t ? 1 : 0;
    }
    std::nth_element(inBucket, inBucket + (rank - 1), inBucket + size);
    threshold = inBucket[rank - 1];
  }
  return sumUpTo(values, n, kept, threshold);
}

VELDOR_WIDE_VECTORS double sumAll(const float* values, int n) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) sum += static_cast<double>(values[i]);
  return sum;
}

}  // namespace

void TrimmedSumWorkspace::reserve(int capacity) {
  const auto padded = static_cast<std::size_t>(paddedLength(capacity));
  if (padded > high.size()) {
    high.resize(padded);
    low.resize(padded);
    bucket.resize(padded);
    candidates.resize(padded);
  }
}

double trimmedSum(float* values, int n, int kept, TrimmedSumWorkspace& workspace) {
  if (kept <= 0 || n <= 0) return 0.0;
  // A double sum of float distances rounds far below float precision, so the order of the additions
  // does not show in the float score and the kept values need no sorting.
  if (kept >= n) return sumAll(values, n);  // a NaN among them makes the sum NaN
  workspace.reserve(n);
  return bucketAndSum(values, n, kept, workspace);
}

double trimmedSum(float* values, int n, int kept) {
  TrimmedSumWorkspace workspace;
  return trimmedSum(values, n, kept, workspace);
}

}  // namespace veldor
