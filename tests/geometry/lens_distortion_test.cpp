#include "geometry/lens_distortion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor {
namespace {

struct DistortionCase {
  int size;
  double k1;
};

class LensDistortionRoundTrip : public ::testing::TestWithParam<DistortionCase> {};

// Undistorting a distorted pixel gives the pixel back everywhere in the image, corners included.
TEST_P(LensDistortionRoundTrip, UndistortIsTheInverseOfDistortOverTheImage) {
  const DistortionCase c = GetParam();
  const DistortionFrame frame = distortionFrame(c.size, c.size);
  double worst = 0.0;
  for (int y = 0; y <= c.size; y += c.size / 32) {
    for (int x = 0; x <= c.size; x += c.size / 32) {
      double u = x, v = y;
      distortPixel(c.k1, frame, u, v);
      undistortPixel(c.k1, frame, u, v);
      worst = std::max(worst, std::hypot(u - x, v - y));
    }
  }
  EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Coefficients, LensDistortionRoundTrip,
                         ::testing::Values(DistortionCase{512, -0.08}, DistortionCase{512, -0.02},
                                           DistortionCase{2912, -0.08}, DistortionCase{2912, -0.05},
                                           DistortionCase{2912, 0.05}, DistortionCase{1456, -0.15}));

TEST(LensDistortion, BarrelPullsTheRimInwardsAndLeavesThePrincipalPoint) {
  const DistortionFrame frame = distortionFrame(1000, 1000);
  double x = 500, y = 500;
  distortPixel(-0.05, frame, x, y);
  EXPECT_EQ(x, 500.0);
  EXPECT_EQ(y, 500.0);
  // At r = 1 (the rim of the width) a coefficient of -0.05 moves a pixel by 5 % of the half width.
  x = 1000, y = 500;
  distortPixel(-0.05, frame, x, y);
  EXPECT_NEAR(x, 1000.0 - 25.0, 1e-9);
  EXPECT_NEAR(y, 500.0, 1e-9);
}

TEST(LensDistortion, PixelListsKeepNaNRowsAndExtraColumns) {
  cv::Mat pixels = (cv::Mat_<float>(2, 3) << 100, 200, 1, NAN, 5, 1);
  const DistortionFrame frame = distortionFrame(400, 400);
  const cv::Mat distorted = distortPixels(pixels, -0.05, frame);
  EXPECT_TRUE(std::isnan(distorted.at<float>(1, 0)));
  EXPECT_EQ(distorted.at<float>(0, 2), 1.0f);
  const cv::Mat back = undistortPixels(distorted, -0.05, frame);
  EXPECT_NEAR(back.at<float>(0, 0), 100.0f, 1e-3);
  EXPECT_NEAR(back.at<float>(0, 1), 200.0f, 1e-3);
  EXPECT_EQ(cv::norm(distortPixels(pixels.rowRange(0, 1), 0.0, frame), pixels.rowRange(0, 1)), 0.0);
}

}  // namespace
}  // namespace veldor
