/*
 * Checks that a default RunConfig has no PSO stages, no initial eye radii, a step count of zero in
 * the last search-range cell and control-point output set to 0.
 */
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

}  // namespace
}  // namespace veldor
