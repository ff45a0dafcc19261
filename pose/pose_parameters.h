#pragma once
// The twelve search parameters of a pose as one flat vector, and the mapping to and from the unit box.

#include "geometry/eye_pose.h"
#include "pose/search_range.h"

#include <array>

namespace veldor {

using PoseParameters = std::array<float, kPoseDimensions>;

/// Returns the pose's twelve values in search order: translation X Y Z, rotation X Y Z (degrees),
/// radii A B C, ellipsoid rotation X Y Z (degrees).
PoseParameters poseParameters(const EyePose& pose);

/// Returns a pose with fresh vectors holding the twelve values (search order), `score` and `error`.
EyePose poseFromParameters(const PoseParameters& values, double score, float error);

/// Returns (upper − lower)·x + lower for parameter d of the box: the pose value of a normalised value.
float denormaliseParameter(const PoseBox& box, int d, float x);

/// Returns (p − lower) / (upper − lower), or 0.5 where the two bounds are equal; not clamped, so a
/// value outside the box maps outside [0, 1].
float normaliseParameter(const PoseBox& box, int d, float p);

}  // namespace veldor
