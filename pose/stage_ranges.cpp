/*
 * Builds one search box per swarm by shifting the stage's configured offsets onto that swarm's
 * current pose values. A pose judged lost by its translation Z instead gets fixed boxes around
 * zero for its first six parameters, while the later parameters stay shifted.
 */
#include "pose/stage_ranges.h"

#include "pose/pose_parameters.h"

#include <stdexcept>
#include <string>

namespace veldor {

namespace {

constexpr float kFixedTranslationHalfWidth = 5.0f;
constexpr float kFixedRotationHalfWidth = 10.0f;

// True when the pose has drifted out of the eye: translation Z at least 15, or not a number.
bool isLost(const PoseParameters& values) { return !(values[2] < kLostTranslationZ); }

}  // namespace

std::vector<PoseBox> buildStageRanges(const std::vector<EyePose>& poses, const PoseBox& configured) {
  std::vector<PoseBox> ranges;
  ranges.reserve(poses.size());
  for (const EyePose& pose : poses) {
    const PoseParameters p = poseParameters(pose);
    const bool lost = isLost(p);
    PoseBox box;
    for (int d = 0; d < kPoseDimensions; ++d) {
      // Example: a configured range of [-2, 2] on a value of 7 gives [5, 9].
      float lower = configured[d].lowerBound + p[d];
      float upper = configured[d].upperBound + p[d];
      // Only indices 0–2 (translation) and 3–5 (rotation) are replaced; the shifted bounds
      // computed above are discarded for them.
      if (lost && d < 3) {
        lower = -kFixedTranslationHalfWidth;
        upper = kFixedTranslationHalfWidth;
      } else if (lost && d < 6) {
        lower = -kFixedRotationHalfWidth;
        upper = kFixedRotationHalfWidth;
      }
      box[d] = makeSearchRangeBounds(lower, upper);
    }
    ranges.push_back(box);
  }
  return ranges;
}

}  // namespace veldor
