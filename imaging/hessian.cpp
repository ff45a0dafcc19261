/*
 * Computes the three second-derivative (Hessian) images of a one-channel image at Gaussian scale
 * sigma, and their per-pixel eigenvalues. hessianAtScale uses the separable factors in double
 * precision: OpenMP threads take bands of kHessianBandRows rows, and hessianBand hands back
 * finished row segments. hessianAtScale2D convolves with full 2-D kernels from hessianKernels
 * instead. Both use reflect-101 borders and a kernel radius of round(3 sigma).
 */
#include "imaging/hessian.h"

#include "imaging/separable_hessian.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>

namespace veldor {

HessianImages hessianAtScale(const cv::Mat& src, float sigma) {
  CV_Assert(src.channels() == 1);
  cv::Mat source = src;
  // Input of any other depth is filtered as CV_64F; for a CV_64F input, source is the caller's
  // matrix itself.
  if (src.depth() != CV_64F) src.convertTo(source, CV_64F);

  const SeparableHessianFactors factors = separableHessianFactors(sigma);
  HessianImages out{cv::Mat(src.size(), CV_64F), cv::Mat(src.size(), CV_64F), cv::Mat(src.size(), CV_64F)};
  const int bands = (src.rows + kHessianBandRows - 1) / kHessianBandRows;
#pragma omp parallel
  {
    // Declared inside the parallel region, so each thread reuses its own buffers across the bands
    // it takes.
    HessianBandBuffers buffers;
#pragma omp for schedule(dynamic)
    for (int band = 0; band < bands; ++band) {
      const int firstRow = band * kHessianBandRows;
      const int endRow = std::min(src.rows, firstRow + kHessianBandRows);
      hessianBand(source, factors, firstRow, endRow, buffers,
                  [&](int row, int firstColumn, int endColumn, const double* duu, const double* duv,
                      const double* dvv) {
                    // The callback copies the columns [firstColumn, endColumn) that hessianBand
                    // delivers for one row into all three outputs.
                    const std::size_t bytes = sizeof(double) * (endColumn - firstColumn);
                    std::memcpy(out.duu.ptr<double>(row) + firstColumn, duu, bytes);
                    std::memcpy(out.duv.ptr<double>(row) + firstColumn, duv, bytes);
                    std::memcpy(out.dvv.ptr<double>(row) + firstColumn, dvv, bytes);
                  });
    }
  }

  // Results return to the input's depth: a CV_32F source gives CV_32F Hessian images.
  if (src.depth() != CV_64F) {
    out.duu.convertTo(out.duu, src.depth());
    out.duv.convertTo(out.duv, src.depth());
    out.dvv.convertTo(out.dvv, src.depth());
  }
  return out;
}

HessianImages hessianAtScale2D(const cv::Mat& src, float sigma) {
  const HessianKernels kernels = hessianKernels(sigma);
  HessianImages out;
  const cv::Point centre(-1, -1);
  // A ddepth of -1 keeps src's depth, and the anchor (-1, -1) is the kernel centre.
  cv::filter2D(src, out.duu, -1, kernels.kuu, centre, 0.0, cv::BORDER_REFLECT_101);
  cv::filter2D(src, out.duv, -1, kernels.kuv, centre, 0.0, cv::BORDER_REFLECT_101);
  cv::filter2D(src, out.dvv, -1, kernels.kvv, centre, 0.0, cv::BORDER_REFLECT_101);
  return out;
}

HessianKernels hessianKernels(float sigma) {
  const int radius = hessianKernelRadius(sigma);
  const int n = 2 * radius + 1;
  const double s2 = static_cast<double>(sigma) * sigma;
  HessianKernels kernels{cv::Mat(n, n, CV_32F), cv::Mat(n, n, CV_32F), cv::Mat()};
  for (int u = -radius; u <= radius; ++u) {
    for (int v = -radius; v <= radius; ++v) {
      // The Gaussian is unnormalised here; the 1/(2π s²) factor and the derivative's 1/s² are
      // folded into the denominators below, giving (u²/s² − 1) g / (2π s⁴).
      const double g = std::exp(-(u * u + v * v) / (2.0 * s2));
      kernels.kuu.at<float>(u + radius, v + radius) =
          static_cast<float>((u * u / s2 - 1.0) * g / (2.0 * CV_PI * s2 * s2));
      kernels.kuv.at<float>(u + radius, v + radius) =
          static_cast<float>(u * v * g / (2.0 * CV_PI * s2 * s2 * s2));
    }
  }
  // Dvv is Duu with u and v exchanged, which is the transpose, so kvv is left empty until this
  // line.
  kernels.kvv = kernels.kuu.t();
  return kernels;
}

// For example, sigma 1.5 gives round(4.5) = 5, so the kernels are 11 × 11.
int hessianKernelRadius(float sigma) { return static_cast<int>(std::round(3.0f * sigma)); }

HessianEigenvalues hessianEigenvalues(const cv::Mat& duu, const cv::Mat& duv, const cv::Mat& dvv) {
  CV_Assert(duu.type() == CV_64FC1 && duv.type() == CV_64FC1 && dvv.type() == CV_64FC1);
  CV_Assert(duu.size() == duv.size() && duu.size() == dvv.size());
  HessianEigenvalues out{cv::Mat(duu.size(), CV_64F), cv::Mat(duu.size(), CV_64F)};
  for (int i = 0; i < duu.rows; ++i) {
    const double* uu = duu.ptr<double>(i);
    const double* uv = duv.ptr<double>(i);
    const double* vv = dvv.ptr<double>(i);
    double* l1 = out.lambda1.ptr<double>(i);
    double* l2 = out.lambda2.ptr<double>(i);
    for (int j = 0; j < duu.cols; ++j) hessianEigenvaluesAt(uu[j], uv[j], vv[j], l1[j], l2[j]);
  }
  return out;
}

}  // namespace veldor
