#include "imaging/vesselness.h"

#include "imaging/hessian.h"
#include "imaging/separable_hessian.h"

#include <cmath>
#include <limits>
#include <vector>

namespace veldor {

cv::Mat frangiVesselness(const cv::Mat& src, const VesselnessOptions& options) {
  CV_Assert(src.type() == CV_64FC1);
  const float beta2 = 2.0f * options.blobnessScale * options.blobnessScale;
  const float c2 = 2.0f * options.structureScale * options.structureScale;
  cv::Mat response = cv::Mat::zeros(src.size(), CV_64F);
  if (options.scaleStep <= 0 && options.firstScale <= options.lastScale) {
    CV_Error(cv::Error::StsBadArg, "vesselness scale step must be positive");
  }

  const int cols = src.cols;
  for (float sigma = static_cast<float>(options.firstScale); sigma <= options.lastScale;
       sigma += options.scaleStep) {
    const SeparableHessianFactors factors = separableHessianFactors(sigma);
    const ColumnFiltered filtered = filterAlongColumns(src, factors);
    const double normalisation = static_cast<double>(sigma) * sigma;
    // Every response is >= 0, so the running maximum may start from zero.
#pragma omp parallel
    {
      std::vector<double> duu(cols), duv(cols), dvv(cols);
#pragma omp for schedule(static)
      for (int i = 0; i < src.rows; ++i) {
        hessianRow(filtered, factors, i, duu.data(), duv.data(), dvv.data());
        double* best = response.ptr<double>(i);
        for (int j = 0; j < cols; ++j) {
          const double v = vesselnessAt(duu[j] * normalisation, duv[j] * normalisation,
                                        dvv[j] * normalisation, beta2, c2, options.darkVessels);
          if (v > best[j]) best[j] = v;
        }
      }
    }
  }
  return response;
}

double vesselnessAt(double duu, double duv, double dvv, double beta2, double c2, bool darkVessels) {
  double lambda1 = 0.0;
  double lambda2 = 0.0;
  hessianEigenvaluesAt(duu, duv, dvv, lambda1, lambda2);
  if (lambda2 == 0.0) lambda2 = std::numeric_limits<float>::denorm_min();
  if (darkVessels ? lambda2 < 0.0 : lambda2 > 0.0) return 0.0;
  const double ratio = lambda1 / lambda2;
  const double blobness = ratio * ratio;
  const double structure = lambda1 * lambda1 + lambda2 * lambda2;
  return std::exp(-blobness / beta2) * (1.0 - std::exp(-structure / c2));
}

}  // namespace veldor
