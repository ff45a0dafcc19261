// The stage boxes: configured widths around the pose, fixed boxes for a lost pose.
#include "pose/stage_ranges.h"

#include "pose/pose_parameters.h"

#include <gtest/gtest.h>

#include <limits>

namespace veldor {
namespace {

// A configured stage box, centred on zero.
PoseBox configuredBox() {
  // Widths per pose parameter, indexed as the pose is. A width of 2 becomes the box -1..1 with
  // three unit values. Index 9 has width 0, so its stage box holds just the pose value.
  const float widths[kPoseDimensions] = {2, 2, 2, 10, 10, 10, 1, 1, 1, 0, 10, 10};
  PoseBox box{};
  for (int d = 0; d < kPoseDimensions; ++d) box[d] = makeSearchRange(widths[d]);
  return box;
}

// The third value, 3, is far below the z values the next test treats as lost, so this pose keeps
// its configured box in every dimension.
const PoseParameters kPose{0.5f, -1.0f, 3.0f, 4.0f, 0.0f, -2.0f, 12.0f, 11.0f, 13.0f, 1.0f, 2.0f, 3.0f};

TEST(StageRanges, CentreTheConfiguredBoxOnThePose) {
  const PoseBox configured = configuredBox();
  const auto ranges = buildStageRanges({poseFromParameters(kPose, 0.0, 0.0f)}, configured);
  ASSERT_EQ(ranges.size(), 1u);
  for (int d = 0; d < kPoseDimensions; ++d) {
    // Each stage box is the configured box shifted by the pose value. For parameter 3 that gives
    // -5 + 4 = -1 and 5 + 4 = 9.
    EXPECT_EQ(ranges[0][d].lowerBound, configured[d].lowerBound + kPose[d]) << d;
    EXPECT_EQ(ranges[0][d].upperBound, configured[d].upperBound + kPose[d]) << d;
    EXPECT_EQ(ranges[0][d].step, 1.0f);
    EXPECT_EQ(ranges[0][d].minValue, ranges[0][d].lowerBound);
    EXPECT_EQ(ranges[0][d].maxValue, ranges[0][d].upperBound);
  }
  EXPECT_EQ(ranges[0][0].stepCount, 3);  // -0.5, 0.5, 1.5
  EXPECT_EQ(ranges[0][9].stepCount, 1);  // a zero width keeps the value
}

TEST(StageRanges, ALostPoseSearchesTranslationAndRotationInFixedBoxes) {
  const PoseBox configured = configuredBox();
  // 15 is the smallest z tried that counts as lost, and 14.999 below does not. 40 lies well past
  // it, and a NaN z is treated as lost too.
  for (float z : {15.0f, 40.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(z);
    PoseParameters lost = kPose;
    lost[2] = z;
    const auto ranges = buildStageRanges({poseFromParameters(kPose, 0.0, 0.0f), poseFromParameters(lost, 0.0, 0.0f)},
                                         configured);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0][2].lowerBound, kPose[2] - 1.0f);  // the first pose is not lost
    // For a lost pose, the first three parameters get a fixed box of -5..5 with eleven unit
    // values, whatever the pose or configured widths. The next three get -10..10.
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(ranges[1][d].lowerBound, -5.0f);
      EXPECT_EQ(ranges[1][d].upperBound, 5.0f);
      EXPECT_EQ(ranges[1][d].stepCount, 11);
    }
    for (int d = 3; d < 6; ++d) {
      EXPECT_EQ(ranges[1][d].lowerBound, -10.0f);
      EXPECT_EQ(ranges[1][d].upperBound, 10.0f);
    }
    // Parameters from index 6 on keep the configured box centred on the pose, even when the pose
    // is lost.
    for (int d = 6; d < kPoseDimensions; ++d) {
      EXPECT_EQ(ranges[1][d].lowerBound, configured[d].lowerBound + kPose[d]);
    }
  }
  PoseParameters nearly = kPose;
  nearly[2] = 14.999f;
  const auto ranges = buildStageRanges({poseFromParameters(nearly, 0.0, 0.0f)}, configured);
  // Just below 15 the configured box stays: 14.999 minus half of width 2.
  EXPECT_EQ(ranges[0][2].lowerBound, 14.999f - 1.0f);
}

}  // namespace
}  // namespace veldor
