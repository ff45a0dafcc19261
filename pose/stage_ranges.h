#pragma once
// The search box of one PSO stage, centred on each swarm's current pose.

#include "geometry/eye_pose.h"
#include "geometry/run_config.h"

#include <array>
#include <vector>

namespace veldor {

/// Translation Z at or beyond which (or NaN) a pose is taken as lost: its translation and rotation
/// are searched in fixed boxes around zero instead of around the pose.
constexpr float kLostTranslationZ = 15.0f;

/// Returns one box of twelve ranges per pose (search order): the configured ranges of stage `stage`
/// (0-based index into searchSpaceRange) shifted by the pose's values; for a pose whose translation Z
/// is >= 15 or NaN, translation gets the fixed box [-5, 5] and rotation [-10, 10] (degrees).
/// Every range has step 1, its max/min bound and its float-counted step count.
/// Throws std::out_of_range for a stage outside 0 .. kMaxPsoStages - 1.
std::vector<std::array<SearchRange, kPoseDimensions>> buildStageRanges(const std::vector<EyePose>& poses,
                                                                       const RunConfig& config, int stage);

}  // namespace veldor
