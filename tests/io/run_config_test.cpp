#include "io/run_config.h"

#include <gtest/gtest.h>

namespace veldor {
namespace {

TEST(RunConfig, StartsFromItsDefaults) {
  const RunConfig config;
  EXPECT_EQ(config.psoStages, 0);
  EXPECT_TRUE(config.initialEyeRadii.empty());
  EXPECT_EQ(config.searchSpaceRange[kMaxPsoStages - 1][kPoseDimensions - 1].stepCount, 0);
  EXPECT_EQ(config.outputOptions.outputControlPts, 0);
}

// The lens coefficients a test image's verdict counts among its unknowns: each estimated lens's k1 (and
// k2 with lensCoefficients 2), the reference camera's unless known, the test camera's own with a lens per
// camera.
TEST(RunConfig, CountsTheEstimatedLensCoefficients) {
  struct Case {
    bool poseRefinement, hasLensDistortion;
    int lensCoefficients;
    bool lensPerCamera;
    int expected;
  };
  const Case cases[] = {
      {false, false, 2, false, 0}, {true, false, 1, false, 1}, {true, false, 2, false, 2}, {true, true, 2, false, 0},
      {true, false, 2, true, 4},   {true, false, 1, true, 2},  {true, true, 2, true, 2},   {true, true, 1, true, 1},
  };
  for (const Case& c : cases) {
    RunConfig config;
    config.poseRefinement = c.poseRefinement;
    config.hasLensDistortion = c.hasLensDistortion;
    config.lensCoefficients = c.lensCoefficients;
    EXPECT_EQ(estimatedLensCoefficients(config, c.lensPerCamera), c.expected)
        << c.poseRefinement << c.hasLensDistortion << c.lensCoefficients << c.lensPerCamera;
  }
}

}  // namespace
}  // namespace veldor
