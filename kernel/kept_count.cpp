/*
 * Turns a kept fraction of n distances into a count limited to 0..n and into the unlimited divisor
 * for their mean.
 */
#include "kernel/kept_count.h"

#include <algorithm>
#include <cmath>

namespace veldor {

int keptCount(int n, float keptFraction) {
  // E.g. n = 10 and fraction 0.25 give ceil(2.5) = 3.
  const float kept = std::ceil(static_cast<float>(n) * keptFraction);
  if (!(kept > 0.0f)) return 0;  // zero, negative or NaN
  if (kept >= static_cast<float>(n)) return std::max(n, 0);
  return static_cast<int>(kept);
}

float trimmedMeanDivisor(int n, float keptFraction) {
  return std::ceil(static_cast<float>(n) * keptFraction);
}

}  // namespace veldor
