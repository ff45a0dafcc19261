#include "pose/search_range.h"

#include <algorithm>
#include <cmath>

namespace veldor {

SearchRange makeSearchRangeBounds(float lowerBound, float upperBound) {
  SearchRange range;
  range.lowerBound = lowerBound;
  range.upperBound = upperBound;
  range.step = 1.0f;
  range.maxValue = std::max(lowerBound, upperBound);
  range.minValue = std::min(lowerBound, upperBound);
  // Count the values lowerBound, lowerBound + step, ... (float sums) that do not exceed upperBound.
  // Widths far beyond any eye dimension are counted in closed form instead of a million float sums.
  constexpr double kLongestCountedWidth = 1.0e6;
  const double width = static_cast<double>(upperBound) - static_cast<double>(lowerBound);
  if (!(width >= 0.0)) {
    range.stepCount = 0;
  } else if (width > kLongestCountedWidth) {
    range.stepCount = static_cast<int>(std::min(width + 1.0, 2147483647.0));
  } else {
    int count = 0;
    for (float v = lowerBound; v <= upperBound; v += range.step) {
      if (v + range.step == v) {
        // Bounds so large that a step no longer moves them (a pose far outside any eye): the
        // remaining values are counted in closed form.
        count += static_cast<int>(std::floor((static_cast<double>(upperBound) - v) / range.step)) + 1;
        break;
      }
      ++count;
    }
    range.stepCount = count;
  }
  return range;
}

SearchRange makeSearchRange(float width) { return makeSearchRangeBounds(-width / 2.0f, width / 2.0f); }

PoseBox boxHolding(const PoseBox& a, const PoseBox& b) {
  PoseBox both;
  for (int d = 0; d < kPoseDimensions; ++d) {
    both[d] = makeSearchRangeBounds(std::min(a[d].lowerBound, b[d].lowerBound),
                                    std::max(a[d].upperBound, b[d].upperBound));
  }
  return both;
}

}  // namespace veldor
