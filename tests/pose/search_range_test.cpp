#include "pose/search_range.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor {
namespace {

TEST(SearchRange, WidthGivesACentredInterval) {
  struct Case {
    float width;
    float lower, upper, maxValue, minValue;
    int stepCount;
  };
  const Case cases[] = {
      {0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 1},
      {3.0f, -1.5f, 1.5f, 1.5f, -1.5f, 4},  // -1.5, -0.5, 0.5, 1.5
      {2.5f, -1.25f, 1.25f, 1.25f, -1.25f, 3},
      {10.0f, -5.0f, 5.0f, 5.0f, -5.0f, 11},
      {-4.0f, 2.0f, -2.0f, 2.0f, -2.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const SearchRange range = makeSearchRange(c.width);
    EXPECT_EQ(range.lowerBound, c.lower);
    EXPECT_EQ(range.upperBound, c.upper);
    EXPECT_EQ(range.step, 1.0f);
    EXPECT_EQ(range.maxValue, c.maxValue);
    EXPECT_EQ(range.minValue, c.minValue);
    EXPECT_EQ(range.stepCount, c.stepCount);
  }
  EXPECT_TRUE(std::signbit(makeSearchRange(0.0f).lowerBound));
}

TEST(SearchRange, ExtremeWidthsStayFinite) {
  // Widths no eye has must neither hang the count nor overflow it.
  EXPECT_EQ(makeSearchRange(1e38f).stepCount, 2147483647);
  EXPECT_EQ(makeSearchRange(INFINITY).stepCount, 2147483647);
  EXPECT_EQ(makeSearchRange(NAN).stepCount, 0);
  EXPECT_EQ(makeSearchRange(2e6f).stepCount, 2000001);
}

TEST(SearchRange, BoxShiftedFarFromZeroIsCountedWithoutHanging) {
  // A narrow box around a pose value where a float step of 1 no longer moves the bound (the float
  // spacing at 1e8 is 8): the values are counted in closed form.
  const SearchRange range = makeSearchRangeBounds(1e8f - 16.0f, 1e8f + 16.0f);
  EXPECT_EQ(range.stepCount, 33);
  EXPECT_EQ(makeSearchRangeBounds(-1.0f, 1.0f).stepCount, 3);
}

}  // namespace
}  // namespace veldor
