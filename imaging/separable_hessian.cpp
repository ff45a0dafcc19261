#include "imaging/separable_hessian.h"

#include "imaging/hessian.h"

#include <opencv2/core/base.hpp>

#include <algorithm>
#include <cmath>

namespace veldor {
namespace {

// Columns per block: the block of every row a pass touches stays in the first-level cache.
constexpr int kBlock = 256;

}  // namespace

SeparableHessianFactors separableHessianFactors(float sigma) {
  SeparableHessianFactors factors;
  const int radius = hessianKernelRadius(sigma);
  factors.radius = radius;
  const double s = sigma;
  const double s2 = s * s;
  const double norm4 = 1.0 / (2.0 * CV_PI * s2 * s2);
  const double norm6 = norm4 / s2;
  for (int t = 0; t <= radius; ++t) {
    const double x = t;
    const double e = std::exp(-(x * x) / (2.0 * s2));
    const double second = (x * x / s2 - 1.0) * e;
    factors.columnSmooth.push_back(e);
    factors.columnSecond.push_back(second);
    factors.columnFirst.push_back(x * e);
    factors.rowSecond.push_back(second * norm4);
    factors.rowSmooth.push_back(e * norm4);
    factors.rowFirst.push_back(x * e * norm6);
  }
  return factors;
}

ColumnFiltered filterAlongColumns(const cv::Mat& src, const SeparableHessianFactors& factors) {
  CV_Assert(src.type() == CV_64FC1);
  const int rows = src.rows;
  const int cols = src.cols;
  const int radius = factors.radius;
  ColumnFiltered out{cv::Mat(src.size(), CV_64F), cv::Mat(src.size(), CV_64F), cv::Mat(src.size(), CV_64F)};

  // Source column of every padded position, reflect-101 beyond both edges.
  std::vector<int> sourceColumn(cols + 2 * radius);
  for (int k = 0; k < cols + 2 * radius; ++k) {
    sourceColumn[k] = cv::borderInterpolate(k - radius, cols, cv::BORDER_REFLECT_101);
  }
  const double* smoothFactor = factors.columnSmooth.data();
  const double* secondFactor = factors.columnSecond.data();
  const double* firstFactor = factors.columnFirst.data();

#pragma omp parallel
  {
    std::vector<double> padded(cols + 2 * radius);
#pragma omp for schedule(static)
    for (int i = 0; i < rows; ++i) {
      const double* in = src.ptr<double>(i);
      for (int k = 0; k < cols + 2 * radius; ++k) padded[k] = in[sourceColumn[k]];
      const double* centre = padded.data() + radius;  // centre[j] is column j
      double* __restrict smooth = out.smooth.ptr<double>(i);
      double* __restrict second = out.second.ptr<double>(i);
      double* __restrict first = out.first.ptr<double>(i);
      for (int j0 = 0; j0 < cols; j0 += kBlock) {
        const int j1 = std::min(cols, j0 + kBlock);
        for (int j = j0; j < j1; ++j) {
          smooth[j] = smoothFactor[0] * centre[j];
          second[j] = secondFactor[0] * centre[j];
          first[j] = 0.0;
        }
        for (int t = 1; t <= radius; ++t) {
          const double a = smoothFactor[t];
          const double b = secondFactor[t];
          const double c = firstFactor[t];
          const double* __restrict low = centre - t;
          const double* __restrict high = centre + t;
          for (int j = j0; j < j1; ++j) {
            const double sum = low[j] + high[j];
            smooth[j] += a * sum;
            second[j] += b * sum;
            first[j] += c * (high[j] - low[j]);
          }
        }
      }
    }
  }
  return out;
}

void hessianRow(const ColumnFiltered& filtered, const SeparableHessianFactors& factors, int row,
                double* __restrict duu, double* __restrict duv, double* __restrict dvv) {
  const int rows = filtered.smooth.rows;
  const int cols = filtered.smooth.cols;
  const int radius = factors.radius;
  const double* secondFactor = factors.rowSecond.data();
  const double* smoothFactor = factors.rowSmooth.data();
  const double* firstFactor = factors.rowFirst.data();
  const double* smoothCentre = filtered.smooth.ptr<double>(row);
  const double* secondCentre = filtered.second.ptr<double>(row);

  for (int j0 = 0; j0 < cols; j0 += kBlock) {
    const int j1 = std::min(cols, j0 + kBlock);
    for (int j = j0; j < j1; ++j) {
      duu[j] = secondFactor[0] * smoothCentre[j];
      dvv[j] = smoothFactor[0] * secondCentre[j];
      duv[j] = 0.0;
    }
    for (int t = 1; t <= radius; ++t) {
      const int above = cv::borderInterpolate(row - t, rows, cv::BORDER_REFLECT_101);
      const int below = cv::borderInterpolate(row + t, rows, cv::BORDER_REFLECT_101);
      const double* __restrict smoothAbove = filtered.smooth.ptr<double>(above);
      const double* __restrict smoothBelow = filtered.smooth.ptr<double>(below);
      const double* __restrict secondAbove = filtered.second.ptr<double>(above);
      const double* __restrict secondBelow = filtered.second.ptr<double>(below);
      const double* __restrict firstAbove = filtered.first.ptr<double>(above);
      const double* __restrict firstBelow = filtered.first.ptr<double>(below);
      const double a = secondFactor[t];
      const double b = smoothFactor[t];
      const double c = firstFactor[t];
      for (int j = j0; j < j1; ++j) {
        duu[j] += a * (smoothAbove[j] + smoothBelow[j]);
        dvv[j] += b * (secondAbove[j] + secondBelow[j]);
        duv[j] += c * (firstBelow[j] - firstAbove[j]);
      }
    }
  }
}

}  // namespace veldor
