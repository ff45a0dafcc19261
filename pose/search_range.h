#pragma once
// The search box of one pose parameter: an interval around a stage's start value.

#include "kernel/pose_dimensions.h"

#include <array>

namespace veldor {

/// One search interval of one pose parameter, centred on 0: an offset around a stage's start pose.
struct SearchRange {
  float lowerBound = 0.0f;
  float upperBound = 0.0f;
  float step = 0.0f;
  float maxValue = 0.0f;
  float minValue = 0.0f;
  int stepCount = 0;
};

/// Returns the interval [-width/2, +width/2] with step 1, its larger and smaller bound, and the number
/// of values lowerBound + k·step (float accumulation) that do not exceed upperBound.
SearchRange makeSearchRange(float width);

/// Returns the range [lower, upper] with step 1, max/min and the float-accumulated step count.
SearchRange makeSearchRangeBounds(float lowerBound, float upperBound);

/// The search box of a whole pose: one interval per pose parameter, in search order.
using PoseBox = std::array<SearchRange, kPoseDimensions>;

/// Returns the smallest box holding both boxes.
PoseBox boxHolding(const PoseBox& a, const PoseBox& b);

}  // namespace veldor
