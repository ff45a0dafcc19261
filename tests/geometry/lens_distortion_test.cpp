#include "geometry/lens_distortion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor {
namespace {

struct DistortionCase {
  int rows;
  int cols;
  Lens lens;
  double shiftX;  // principal point off the image centre, pixels
  double shiftY;
};

class LensDistortionRoundTrip : public ::testing::TestWithParam<DistortionCase> {};

// Undistorting a distorted pixel gives the pixel back everywhere in the image, corners included, also
// where the principal point is not the image centre.
TEST_P(LensDistortionRoundTrip, UndistortIsTheInverseOfDistortOverTheImage) {
  const DistortionCase c = GetParam();
  DistortionFrame frame = distortionFrame(c.rows, c.cols);
  frame.cx += c.shiftX;
  frame.cy += c.shiftY;
  double worst = 0.0;
  for (int y = 0; y <= c.rows; y += c.rows / 32) {
    for (int x = 0; x <= c.cols; x += c.cols / 32) {
      double u = x, v = y;
      distortPixel(c.lens, frame, u, v);
      undistortPixel(c.lens, frame, u, v);
      worst = std::max(worst, std::hypot(u - x, v - y));
    }
  }
  EXPECT_LT(worst, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Coefficients, LensDistortionRoundTrip,
    ::testing::Values(DistortionCase{512, 512, {-0.08, 0.0}, 0, 0}, DistortionCase{512, 512, {-0.02, 0.0}, 0, 0},
                      DistortionCase{2912, 2912, {-0.08, 0.0}, 0, 0}, DistortionCase{2912, 2912, {0.05, 0.0}, 0, 0},
                      DistortionCase{1456, 1456, {-0.15, 0.0}, 0, 0}, DistortionCase{2912, 2912, {-0.10, 0.05}, 0, 0},
                      DistortionCase{2912, 2912, {-0.085, 0.03}, 87.0, -61.5},
                      DistortionCase{1000, 1504, {-0.08, 0.03}, 12.5, -4.0},
                      DistortionCase{1456, 1456, {-0.03, 0.0}, -43.0, 43.0},
                      DistortionCase{512, 512, {0.02, -0.04}, 5.0, 9.0}));

TEST(LensDistortion, BarrelPullsTheRimInwardsAndLeavesThePrincipalPoint) {
  const DistortionFrame frame = distortionFrame(1000, 1000);
  double x = 500, y = 500;
  distortPixel(Lens{-0.05, 0.02}, frame, x, y);
  EXPECT_EQ(x, 500.0);
  EXPECT_EQ(y, 500.0);
  // At r = 1 (the rim of the width) the factor is 1 + k1 + k2: -0.05 + 0.02 moves a pixel by 3 % of the
  // half width; at r = 0.5 by (k1/4 + k2/16) of its radius.
  x = 1000, y = 500;
  distortPixel(Lens{-0.05, 0.02}, frame, x, y);
  EXPECT_NEAR(x, 1000.0 - 15.0, 1e-9);
  EXPECT_NEAR(y, 500.0, 1e-9);
  x = 500, y = 750;
  distortPixel(Lens{-0.05, 0.02}, frame, x, y);
  EXPECT_NEAR(y, 500.0 + 250.0 * (1.0 - 0.05 / 4 + 0.02 / 16), 1e-9);
}

// The guard: a lens folds where the observed radius r(1 + k1·r² + k2·r⁴) stops growing; it is refused
// only where that happens within the field of view.
TEST(LensDistortion, FoldRadiusAndOneToOneOverTheFieldOfView) {
  EXPECT_TRUE(std::isinf(lensFoldRadius(Lens{})));
  EXPECT_TRUE(std::isinf(lensFoldRadius(Lens{0.05, 0.01})));
  EXPECT_NEAR(lensFoldRadius(Lens{-0.1, 0.0}), std::sqrt(1.0 / 0.3), 1e-12);
  const Lens folding{-0.3, 0.0};  // folds at r = 1.054, observed radius 0.70
  DistortionFrame frame = distortionFrame(1000, 1000);
  EXPECT_FALSE(lensIsOneToOne(folding, frame));
  frame.fieldRadius = 0.6;
  EXPECT_TRUE(lensIsOneToOne(folding, frame));
  // A positive k2 keeps a strong barrel lens one-to-one; a negative one folds a mild one.
  frame.fieldRadius = 1.0;
  EXPECT_FALSE(lensIsOneToOne(Lens{-0.25, 0.0}, frame));
  EXPECT_TRUE(lensIsOneToOne(Lens{-0.25, 0.06}, frame));
  EXPECT_FALSE(lensIsOneToOne(Lens{-0.05, -0.2}, frame));
  EXPECT_TRUE(lensIsOneToOne(Lens{-0.085, 0.03}, frame));
}

TEST(LensDistortion, DisplacementIsTheLargestRelativeShiftWithinTheHalfWidth) {
  EXPECT_DOUBLE_EQ(lensDisplacement(Lens{-0.08, 0.03}, Lens{-0.08, 0.03}), 0.0);
  EXPECT_NEAR(lensDisplacement(Lens{-0.08, 0.0}, Lens{-0.05, 0.0}), 0.03, 1e-12);
  // Opposite changes of k1 and k2 cancel at r = 1 but not within: Δ = 0.04·u − 0.04·u², largest 0.01 at u = ½.
  EXPECT_NEAR(lensDisplacement(Lens{-0.04, 0.04}, Lens{-0.08, 0.08}), 0.01, 1e-12);
}

TEST(LensDistortion, PixelListsKeepNaNRowsAndExtraColumns) {
  cv::Mat pixels = (cv::Mat_<float>(2, 3) << 100, 200, 1, NAN, 5, 1);
  const DistortionFrame frame = distortionFrame(400, 400);
  const Lens lens{-0.05, 0.02};
  const cv::Mat distorted = distortPixels(pixels, lens, frame);
  EXPECT_TRUE(std::isnan(distorted.at<float>(1, 0)));
  EXPECT_EQ(distorted.at<float>(0, 2), 1.0f);
  const cv::Mat back = undistortPixels(distorted, lens, frame);
  EXPECT_NEAR(back.at<float>(0, 0), 100.0f, 1e-3);
  EXPECT_NEAR(back.at<float>(0, 1), 200.0f, 1e-3);
  EXPECT_EQ(cv::norm(distortPixels(pixels.rowRange(0, 1), Lens{}, frame), pixels.rowRange(0, 1)), 0.0);
}

}  // namespace
}  // namespace veldor
