// The single-precision vesselness against the direct double-precision filter, over scales, image
// borders and masks, and its threshold against its own response.

#include "imaging/float_vesselness.h"
#include "imaging/hessian.h"
#include "imaging/vesselness.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace veldor {
namespace {

// Grey levels of a fundus-like patch: smooth random shading, dark lines of several widths (some
// running into the image edges) and a bright blob.
cv::Mat greyPatch(int rows, int cols, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat noise(rows, cols, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat field;
  cv::GaussianBlur(noise, field, cv::Size(0, 0), 3.0);
  cv::normalize(field, field, 120.0, 180.0, cv::NORM_MINMAX);
  for (int k = 0; k < 6; ++k) {
    const cv::Point a(rng.uniform(-10, cols + 10), rng.uniform(-10, rows + 10));
    const cv::Point b(rng.uniform(-10, cols + 10), rng.uniform(-10, rows + 10));
    cv::line(field, a, b, cv::Scalar(rng.uniform(40.0, 100.0)), rng.uniform(1, 9), cv::LINE_AA);
  }
  cv::circle(field, cv::Point(cols / 3, rows / 2), std::min(rows, cols) / 8 + 1, cv::Scalar(230), -1);
  cv::Mat grey;
  field.convertTo(grey, CV_8U);
  return grey;
}

// The direct filter: frangiVesselness in double precision on g / 255, zero outside the mask.
cv::Mat doubleReference(const cv::Mat& grey, const cv::Mat& mask, const VesselnessOptions& options) {
  cv::Mat intensity;
  grey.convertTo(intensity, CV_64F, 1.0 / 255.0);
  cv::Mat response = frangiVesselness(intensity, options);
  response.setTo(0.0, mask == 0);
  return response;
}

// Whether the pixel is a saddle whose Hessian trace is zero to the last few digits at some scale: there
// the measure jumps between 0 and its value (the eigenvalue of larger magnitude changes sign), and the
// two precisions may land on either side.
bool nearTie(const cv::Mat& grey, const VesselnessOptions& options, int row, int column) {
  cv::Mat intensity;
  grey.convertTo(intensity, CV_64F, 1.0 / 255.0);
  for (int sigma = options.firstScale; sigma <= options.lastScale; sigma += options.scaleStep) {
    const HessianImages h = hessianAtScale(intensity, static_cast<float>(sigma));
    const double trace = h.duu.at<double>(row, column) + h.dvv.at<double>(row, column);
    const double size = std::abs(h.duu.at<double>(row, column)) + std::abs(h.dvv.at<double>(row, column)) +
                        std::abs(h.duv.at<double>(row, column));
    if (std::abs(trace) <= 1e-5 * size) return true;
  }
  return false;
}

struct MaskCase {
  std::string name;
  int rows;
  int cols;
  int firstScale;
  int lastScale;
  int scaleStep;
  bool darkVessels;
  int maskKind;  // 0: all set, 1: a disc clipped by the edges, 2: a band with a hole, rows without any
};

cv::Mat caseMask(const MaskCase& c) {
  cv::Mat mask(c.rows, c.cols, CV_8U, cv::Scalar(c.maskKind == 0 ? 255 : 0));
  if (c.maskKind == 1) {
    cv::circle(mask, cv::Point(c.cols / 2, c.rows / 2 + c.rows / 5), std::max(c.rows, c.cols) / 2, cv::Scalar(255),
               -1);
  } else if (c.maskKind == 2) {
    mask(cv::Rect(0, c.rows / 4, c.cols, c.rows / 2)).setTo(255);
    mask(cv::Rect(c.cols / 3, c.rows / 3, c.cols / 3 + 1, c.rows / 6 + 1)).setTo(0);
    mask(cv::Rect(c.cols - 1, c.rows / 4, 1, c.rows / 2)).setTo(7);  // any non-zero value counts
  }
  return mask;
}

class FloatVesselnessTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FloatVesselnessTest, AgreesWithDoublePrecisionFilter) {
  const MaskCase c = GetParam();
  const cv::Mat grey = greyPatch(c.rows, c.cols, static_cast<unsigned>(c.rows * 31 + c.cols));
  const cv::Mat mask = caseMask(c);
  const VesselnessOptions options{c.firstScale, c.lastScale, c.scaleStep, 1.6f, 0.02f, c.darkVessels};

  const cv::Mat fast = vesselnessInMask(grey, mask, options);
  const cv::Mat reference = doubleReference(grey, mask, options);
  ASSERT_EQ(fast.type(), CV_32FC1);
  ASSERT_EQ(fast.size(), grey.size());
  int ties = 0;
  for (int i = 0; i < grey.rows; ++i) {
    for (int j = 0; j < grey.cols; ++j) {
      const double difference = std::abs(fast.at<float>(i, j) - reference.at<double>(i, j));
      if (difference <= 2e-5) continue;
      ASSERT_TRUE(nearTie(grey, options, i, j))
          << "at row " << i << ", column " << j << ": " << fast.at<float>(i, j) << " against "
          << reference.at<double>(i, j);
      ++ties;
    }
  }
  EXPECT_LE(ties, 2);
  double highest = 0.0;
  cv::minMaxLoc(fast, nullptr, &highest);
  EXPECT_LE(highest, 1.0);
  cv::Mat outside = cv::Mat::zeros(fast.size(), CV_32F);
  fast.copyTo(outside, mask == 0);
  EXPECT_EQ(cv::countNonZero(outside), 0) << "a response outside the mask";

  // The threshold is the response's own, pixel for pixel, also where vectors were skipped as decided.
  const cv::Mat map = thresholdedVesselness(grey, mask, options);
  ASSERT_EQ(map.type(), CV_8UC1);
  const cv::Mat expected = (fast >= 0.5f) & (mask != 0);
  EXPECT_EQ(cv::countNonZero(map != expected), 0);
}

// Square, oblong and narrow images; images smaller than the largest kernel (reflected more than once);
// the smallest and the usual scales, a step of 2, both polarities; masks of every kind.
INSTANTIATE_TEST_SUITE_P(
    ScalesBordersMasks, FloatVesselnessTest,
    ::testing::Values(MaskCase{"usual_scales_full_mask", 96, 130, 1, 8, 1, true, 0},
                      MaskCase{"usual_scales_disc", 150, 70, 1, 8, 1, true, 1},
                      MaskCase{"usual_scales_frame", 64, 200, 1, 8, 1, true, 2},
                      MaskCase{"smallest_scale", 40, 41, 1, 1, 1, true, 1},
                      MaskCase{"step_two_bright", 80, 60, 2, 7, 2, false, 0},
                      MaskCase{"smaller_than_kernel", 9, 30, 1, 8, 1, true, 0},
                      MaskCase{"one_column", 33, 1, 1, 4, 1, true, 0},
                      MaskCase{"one_row", 1, 50, 2, 2, 1, true, 0}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

TEST(FloatVesselness, FloatIntensitiesGiveTheResponseOfGreyLevels) {
  const cv::Mat grey = greyPatch(70, 90, 5);
  const cv::Mat mask(grey.size(), CV_8U, cv::Scalar(255));
  cv::Mat intensity;
  grey.convertTo(intensity, CV_32F, 1.0 / 255.0);
  const VesselnessOptions options;
  EXPECT_LT(cv::norm(vesselnessInMask(grey, mask, options), vesselnessInMask(intensity, mask, options),
                     cv::NORM_INF),
            1e-5);
}

TEST(FloatVesselness, EmptyMaskNoScalesAndBadInput) {
  const cv::Mat grey = greyPatch(40, 50, 9);
  const cv::Mat none = cv::Mat::zeros(grey.size(), CV_8U);
  EXPECT_EQ(cv::countNonZero(vesselnessInMask(grey, none, VesselnessOptions{})), 0);
  EXPECT_EQ(cv::countNonZero(thresholdedVesselness(grey, none, VesselnessOptions{})), 0);
  const cv::Mat all(grey.size(), CV_8U, cv::Scalar(255));
  VesselnessOptions noScales;
  noScales.firstScale = 3;
  noScales.lastScale = 2;
  EXPECT_EQ(cv::countNonZero(vesselnessInMask(grey, all, noScales)), 0);
  VesselnessOptions badStep;
  badStep.scaleStep = 0;
  EXPECT_THROW(vesselnessInMask(grey, all, badStep), cv::Exception);
  EXPECT_THROW(vesselnessInMask(grey, cv::Mat::zeros(10, 10, CV_8U), VesselnessOptions{}), cv::Exception);
}

}  // namespace
}  // namespace veldor
