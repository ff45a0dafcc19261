#pragma once
// The trimmed sum: the sum of the smallest distances, without a full sort.

#include <cstdint>
#include <vector>

namespace veldor {

/// Working memory of trimmedSum for up to `capacity` values (allocated once, reused per particle).
struct TrimmedSumWorkspace {
  std::vector<std::int16_t> high;
  std::vector<std::int16_t> low;
  std::vector<std::int32_t> bucket;
  std::vector<float> candidates;
  void reserve(int capacity);
};

/// Returns the sum in double of the `kept` smallest of the n values, where values are >= 0 or NaN
/// (distances) and NaN ranks after every number: NaN when kept exceeds the count of numbers, 0 when
/// kept <= 0. Rewrites `values` (clears sign bits); allocates nothing when the workspace holds n.
double trimmedSum(float* values, int n, int kept, TrimmedSumWorkspace& workspace);

/// As above with a temporary workspace.
double trimmedSum(float* values, int n, int kept);

}  // namespace veldor
