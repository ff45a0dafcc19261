// The separable Hessian filters against the plain 2-D correlation, and the eigenvalue ordering.

#include "imaging/hessian.h"
#include "imaging/vesselness.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldor {
namespace {

// A smooth random field with some structure, values in [0, 1].
cv::Mat fieldImage(int rows, int cols) {
  cv::Mat noise(rows, cols, CV_64F);
  cv::randu(noise, 0.0, 1.0);
  cv::Mat field;
  cv::GaussianBlur(noise, field, cv::Size(0, 0), 1.5);
  cv::line(field, cv::Point(0, rows / 3), cv::Point(cols - 1, rows / 2), cv::Scalar(0.1), 3);
  return field;
}

// The largest difference between a and b relative to the magnitude of the reference response b
// (all three derivatives, so that an all-zero Duv of a one-pixel-wide image is measured fairly).
double relativeDifference(const cv::Mat& a, const cv::Mat& b, const HessianImages& reference) {
  const double magnitude = std::max({cv::norm(reference.duu, cv::NORM_INF),
                                     cv::norm(reference.duv, cv::NORM_INF),
                                     cv::norm(reference.dvv, cv::NORM_INF)});
  return cv::norm(a, b, cv::NORM_INF) / magnitude;
}

// 2-D correlation with the kernels kept in double precision: the exact form of the filters.
HessianImages hessianAtScaleExact(const cv::Mat& src, float sigma) {
  const int r = hessianKernelRadius(sigma);
  const int n = 2 * r + 1;
  const double s2 = static_cast<double>(sigma) * sigma;
  cv::Mat kuu(n, n, CV_64F), kuv(n, n, CV_64F);
  for (int u = -r; u <= r; ++u) {
    for (int v = -r; v <= r; ++v) {
      const double g = std::exp(-(u * u + v * v) / (2.0 * s2));
      kuu.at<double>(u + r, v + r) = (u * u / s2 - 1.0) * g / (2.0 * CV_PI * s2 * s2);
      kuv.at<double>(u + r, v + r) = u * v * g / (2.0 * CV_PI * s2 * s2 * s2);
    }
  }
  HessianImages out;
  cv::filter2D(src, out.duu, -1, kuu, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
  cv::filter2D(src, out.duv, -1, kuv, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
  cv::filter2D(src, out.dvv, -1, cv::Mat(kuu.t()), cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
  return out;
}

struct FilterCase {
  int rows;
  int cols;
  float sigma;
};

class SeparableHessianTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SeparableHessianTest, AgreesWithTwoDimensionalCorrelation) {
  const FilterCase c = GetParam();
  const cv::Mat src = fieldImage(c.rows, c.cols);
  const HessianImages separable = hessianAtScale(src, c.sigma);
  const HessianImages exact = hessianAtScaleExact(src, c.sigma);
  const HessianImages singleKernels = hessianAtScale2D(src, c.sigma);
  ASSERT_EQ(separable.duu.type(), CV_64FC1);
  ASSERT_EQ(separable.duu.size(), src.size());
  // Against the double-precision kernels the separable passes differ only by summation order.
  EXPECT_LT(relativeDifference(separable.duu, exact.duu, exact), 1e-12);
  EXPECT_LT(relativeDifference(separable.duv, exact.duv, exact), 1e-12);
  EXPECT_LT(relativeDifference(separable.dvv, exact.dvv, exact), 1e-12);
  // Against the single-precision kernels the difference is their rounding (2^-24 per tap).
  EXPECT_LT(relativeDifference(separable.duu, singleKernels.duu, singleKernels), 1e-7);
  EXPECT_LT(relativeDifference(separable.duv, singleKernels.duv, singleKernels), 1e-7);
  EXPECT_LT(relativeDifference(separable.dvv, singleKernels.dvv, singleKernels), 1e-7);
}

// Square and oblong images, images smaller than the kernel (repeated reflection), the smallest and
// largest scales, several bands of rows and a partial segment of columns.
INSTANTIATE_TEST_SUITE_P(Scales, SeparableHessianTest,
                         ::testing::Values(FilterCase{40, 56, 1.0f}, FilterCase{40, 56, 3.0f},
                                           FilterCase{300, 70, 8.0f}, FilterCase{257, 131, 2.0f},
                                           FilterCase{64, 48, 8.0f}, FilterCase{9, 30, 8.0f},
                                           FilterCase{1, 12, 2.0f}, FilterCase{17, 1, 2.0f}));

TEST(SeparableHessian, VesselnessAgreesWithTwoDimensionalPath) {
  const cv::Mat src = fieldImage(150, 75);  // two bands of rows, a partial column segment
  const VesselnessOptions options;
  const cv::Mat fast = frangiVesselness(src, options);
  const float beta2 = 2.0f * options.blobnessScale * options.blobnessScale;
  const float c2 = 2.0f * options.structureScale * options.structureScale;
  cv::Mat reference = cv::Mat::zeros(src.size(), CV_64F);
  for (int scale = options.firstScale; scale <= options.lastScale; scale += options.scaleStep) {
    const HessianImages h = hessianAtScaleExact(src, static_cast<float>(scale));
    const double s2 = static_cast<double>(scale) * scale;
    for (int i = 0; i < src.rows; ++i) {
      for (int j = 0; j < src.cols; ++j) {
        const double v = vesselnessAt(h.duu.at<double>(i, j) * s2, h.duv.at<double>(i, j) * s2,
                                      h.dvv.at<double>(i, j) * s2, beta2, c2, options.darkVessels);
        reference.at<double>(i, j) = std::max(reference.at<double>(i, j), v);
      }
    }
  }
  EXPECT_LT(cv::norm(fast, reference, cv::NORM_INF), 1e-9);
  double lowest = 0.0, highest = 0.0;
  cv::minMaxLoc(fast, &lowest, &highest);
  EXPECT_GE(lowest, 0.0);
  EXPECT_LE(highest, 1.0);
  EXPECT_GT(highest, 0.1);  // the drawn dark line responds
}

TEST(SeparableHessian, ConvertsOtherDepthsAndKeepsThem) {
  const cv::Mat src = fieldImage(20, 24);
  cv::Mat single;
  src.convertTo(single, CV_32F);
  const HessianImages h = hessianAtScale(single, 2.0f);
  EXPECT_EQ(h.duu.type(), CV_32FC1);
  const HessianImages reference = hessianAtScale(src, 2.0f);
  cv::Mat converted;
  h.duv.convertTo(converted, CV_64F);
  EXPECT_LT(relativeDifference(converted, reference.duv, reference), 1e-5);
}

TEST(HessianKernels, HaveTheDocumentedShape) {
  const HessianKernels k = hessianKernels(8.0f);
  EXPECT_EQ(k.kuu.size(), cv::Size(49, 49));
  EXPECT_EQ(k.kuu.type(), CV_32FC1);
  EXPECT_EQ(hessianKernelRadius(1.0f), 3);
  EXPECT_EQ(hessianKernelRadius(0.5f), 2);  // 1.5 rounds away from zero
  EXPECT_FLOAT_EQ(k.kvv.at<float>(3, 10), k.kuu.at<float>(10, 3));
  EXPECT_FLOAT_EQ(k.kuv.at<float>(24, 30), 0.0f);  // u = 0
  EXPECT_FLOAT_EQ(k.kuu.at<float>(24, 24), static_cast<float>(-1.0 / (2.0 * CV_PI * 4096.0)));
}

TEST(HessianEigenvalues, OrderByMagnitudeWithTiesKeepingTheLargerRoot) {
  struct Case {
    double duu, duv, dvv, lambda1, lambda2;
  };
  const Case cases[] = {
      {-3.0, 0.0, 1.0, 1.0, -3.0},  // the larger magnitude goes to lambda2
      {3.0, 0.0, -1.0, -1.0, 3.0},
      {2.0, 0.0, -2.0, 2.0, -2.0},  // a tie keeps (s + t)/2 first
      {1.0, 1.0, 1.0, 0.0, 2.0},
      {0.0, 0.0, 0.0, 0.0, 0.0},
  };
  cv::Mat duu(1, 5, CV_64F), duv(1, 5, CV_64F), dvv(1, 5, CV_64F);
  for (int k = 0; k < 5; ++k) {
    duu.at<double>(k) = cases[k].duu;
    duv.at<double>(k) = cases[k].duv;
    dvv.at<double>(k) = cases[k].dvv;
  }
  const HessianEigenvalues e = hessianEigenvalues(duu, duv, dvv);
  for (int k = 0; k < 5; ++k) {
    EXPECT_DOUBLE_EQ(e.lambda1.at<double>(k), cases[k].lambda1) << "case " << k;
    EXPECT_DOUBLE_EQ(e.lambda2.at<double>(k), cases[k].lambda2) << "case " << k;
  }
}

TEST(Vesselness, ZeroSecondEigenvalueStaysFinite) {
  // l2 = 0 divides by the smallest positive float instead of zero.
  for (bool dark : {true, false}) {
    const double v = vesselnessAt(0.0, 0.0, 0.0, 5.12f, 0.0008f, dark);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, dark ? std::exp(0.0) * (1.0 - std::exp(-std::pow(double(std::numeric_limits<float>::denorm_min()), 2) / double(0.0008f))) : 0.0);
  }
  const cv::Mat flat = cv::Mat::zeros(16, 16, CV_64F);
  const cv::Mat response = frangiVesselness(flat, VesselnessOptions{});
  EXPECT_TRUE(cv::checkRange(response));
  EXPECT_EQ(cv::norm(response, cv::NORM_INF), 0.0);
}

TEST(Vesselness, PolarityChoosesDarkOrBrightTubes) {
  cv::Mat src(41, 41, CV_64F, cv::Scalar(0.8));
  cv::line(src, cv::Point(0, 20), cv::Point(40, 20), cv::Scalar(0.2), 3);
  VesselnessOptions dark;
  VesselnessOptions bright;
  bright.darkVessels = false;
  EXPECT_GT(frangiVesselness(src, dark).at<double>(20, 20), 0.5);
  EXPECT_EQ(frangiVesselness(src, bright).at<double>(20, 20), 0.0);
  VesselnessOptions none;
  none.firstScale = 3;
  none.lastScale = 2;
  EXPECT_EQ(cv::countNonZero(frangiVesselness(src, none)), 0);
}

}  // namespace
}  // namespace veldor
