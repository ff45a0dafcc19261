#include "pose/trimmed_sum.h"

#include "pose/wide_vectors.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace veldor {

namespace {

constexpr std::int32_t kInfinityBits = 0x7f800000;
constexpr std::int16_t kBelowRange = std::numeric_limits<std::int16_t>::min();
constexpr std::int16_t kAboveRange = std::numeric_limits<std::int16_t>::max();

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
VELDOR_WIDE_VECTORS double selectAndSum(float* values, int n, int kept, std::int16_t* high, std::int16_t* low) {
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
  const float thresholdValue = fromBits(threshold);
  int below = 0;
#pragma omp simd reduction(+ : below)
  for (int i = 0; i < n; ++i) below += values[i] < thresholdValue ? 1 : 0;
  // The values below the threshold keep their bits, the others become +0 (a mask, not a branch).
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < n; ++i) {
    const std::int32_t bits = toBits(values[i]);
    const std::int32_t keep = -static_cast<std::int32_t>(bits < threshold);
    sum += static_cast<double>(fromBits(bits & keep));
  }
  return sum + static_cast<double>(kept - below) * static_cast<double>(thresholdValue);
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
  }
}

double trimmedSum(float* values, int n, int kept, TrimmedSumWorkspace& workspace) {
  if (kept <= 0 || n <= 0) return 0.0;
  // A double sum of float distances rounds far below float precision, so the order of the additions
  // does not show in the float score and the kept values need no sorting.
  if (kept >= n) return sumAll(values, n);  // a NaN among them makes the sum NaN
  workspace.reserve(n);
  return selectAndSum(values, n, kept, workspace.high.data(), workspace.low.data());
}

double trimmedSum(float* values, int n, int kept) {
  TrimmedSumWorkspace workspace;
  return trimmedSum(values, n, kept, workspace);
}

}  // namespace veldor
