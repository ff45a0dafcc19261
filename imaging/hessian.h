#pragma once
// Second derivatives of a Gaussian-smoothed image and the eigenvalues of the 2 x 2 Hessian.

#include <opencv2/core.hpp>

#include <cmath>

namespace veldor {

/// The three second-derivative images at one scale; u runs along rows, v along columns.
struct HessianImages {
  cv::Mat duu;
  cv::Mat duv;
  cv::Mat dvv;
};

/// The Hessian eigenvalues per pixel, ordered so that |lambda1| <= |lambda2|.
struct HessianEigenvalues {
  cv::Mat lambda1;
  cv::Mat lambda2;
};

/// The three n x n single-precision Gaussian second-derivative kernels of one scale, n = 2r + 1 with
/// r = round(3 sigma); indexed [u + r][v + r] by the row offset u and the column offset v.
struct HessianKernels {
  cv::Mat kuu;
  cv::Mat kuv;
  cv::Mat kvv;
};

/// Returns (Duu, Duv, Dvv): the correlation of src with the Gaussian second-derivative kernels of scale
/// sigma (pixels), border reflect-101, in src's type. Computed with separable 1-D passes in double
/// precision; agrees with hessianAtScale2D up to the single-precision rounding of its kernels.
HessianImages hessianAtScale(const cv::Mat& src, float sigma);

/// Returns (Duu, Duv, Dvv) by 2-D correlation (cv::filter2D, border reflect-101) with the
/// single-precision kernels of hessianKernels. The plain reference for hessianAtScale.
HessianImages hessianAtScale2D(const cv::Mat& src, float sigma);

/// Returns the single-precision 2-D kernels Kuu = (u²/s² − 1)·g/(2π s⁴), Kuv = u·v·g/(2π s⁶),
/// Kvv = Kuuᵀ, with g = exp(−(u² + v²)/(2 s²)).
HessianKernels hessianKernels(float sigma);

/// Returns the kernel radius for scale sigma: round(3 sigma), halves away from zero.
int hessianKernelRadius(float sigma);

/// Returns the per-pixel eigenvalues of [[Duu, Duv], [Duv, Dvv]] (CV_64F inputs of equal size),
/// with |lambda1| <= |lambda2|; ties keep lambda1 = the larger root.
HessianEigenvalues hessianEigenvalues(const cv::Mat& duu, const cv::Mat& duv, const cv::Mat& dvv);

/// One pixel of hessianEigenvalues: the roots (s ± t)/2 with t = sqrt((Duu − Dvv)² + 4 Duv²),
/// ordered so that |lambda1| <= |lambda2|.
inline void hessianEigenvaluesAt(double duu, double duv, double dvv, double& lambda1, double& lambda2) {
  const double difference = duu - dvv;
  const double t = std::sqrt(difference * difference + 4.0 * duv * duv);
  const double mu1 = (duu + dvv + t) / 2.0;
  const double mu2 = (duu + dvv - t) / 2.0;
  if (std::abs(mu1) > std::abs(mu2)) {
    lambda1 = mu2;
    lambda2 = mu1;
  } else {
    lambda1 = mu1;
    lambda2 = mu2;
  }
}

}  // namespace veldor
