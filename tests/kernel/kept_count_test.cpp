// The one kept-count rule that the CPU objective, the device scorer and the run's summary share.
#include "kernel/kept_count.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor {
namespace {

TEST(KeptCount, KeepsTheSinglePrecisionCeilingOfTheFractionWithinZeroToN) {
  struct Case {
    int n;
    float fraction;
    int kept;
  };
  const Case cases[] = {{10, 0.75f, 8},  {10, 0.7f, 7},   {10, 0.9f, 9},     {10, 1.0f, 10},
                        {10, 1.5f, 10},  {10, 2.0f, 10},  {10, 0.0f, 0},     {10, -0.5f, 0},
                        {10, -1.0f, 0},  {10, NAN, 0},    {0, 0.9f, 0},      {300, 0.9f, 270},
                        {1, 0.01f, 1},   {3, 0.01f, 1},   {-4, -1.0f, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(keptCount(c.n, c.fraction), c.kept) << c.n << " x " << c.fraction;
  }
}

TEST(KeptCount, TheMeanDivisorIsTheUnlimitedCeiling) {
  EXPECT_EQ(trimmedMeanDivisor(10, 1.5f), 15.0f);  // not limited to n
  EXPECT_EQ(trimmedMeanDivisor(0, 0.9f), 0.0f);    // N = 0: sum 0 / 0 gives a NaN mean
}

}  // namespace
}  // namespace veldor
