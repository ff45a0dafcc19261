#pragma once
// The search box of one PSO stage, centred on each swarm's current pose.

#include "geometry/eye_pose.h"
#include "pose/search_range.h"

#include <array>
#include <vector>

namespace veldor {

/// Translation Z at or beyond which (or NaN) a pose is taken as lost: its translation and rotation
/// are searched in fixed boxes around zero instead of around the pose.
constexpr float kLostTranslationZ = 15.0f;

/// Returns one box per pose (search order): the stage's `configured` ranges (centred on 0) shifted by
/// the pose's values; for a pose whose translation Z is >= 15 or NaN, translation gets the fixed box
/// [-5, 5] and rotation [-10, 10] (degrees). Every range has step 1, its max/min bound and its
/// float-counted step count.
std::vector<PoseBox> buildStageRanges(const std::vector<EyePose>& poses, const PoseBox& configured);

}  // namespace veldor
