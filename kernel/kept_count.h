#pragma once
// How many of a pose's N correspondence distances the trimmed objective keeps: the same rule for the
// CPU objective, the device scorer, the start check and the run's summary.

namespace veldor {

/// Returns the number of smallest distances kept of n: the integer part of
/// ceilf((float)n · keptFraction), limited to 0 .. n (0 for a NaN fraction or a negative n).
int keptCount(int n, float keptFraction);

/// Returns ceilf((float)n · keptFraction), the divisor that turns a trimmed sum into the mean of the
/// kept distances (before limiting, so n = 0 gives 0 and a NaN mean).
float trimmedMeanDivisor(int n, float keptFraction);

}  // namespace veldor
