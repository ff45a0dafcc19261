/*
 * Computes the Frangi response per scale, band of rows and pixel, keeping each pixel's maximum
 * over scales; vesselnessAt does the per-pixel measure.
 */
#include "imaging/vesselness.h"

#include "imaging/hessian.h"
#include "imaging/separable_hessian.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldor {

cv::Mat frangiVesselness(const cv::Mat& src, const VesselnessOptions& options) {
  CV_Assert(src.type() == CV_64FC1);
  cv::Mat response = cv::Mat::zeros(src.size(), CV_64F);
  if (options.firstScale > options.lastScale) return response;
  if (options.scaleStep <= 0) CV_Error(cv::Error::StsBadArg, "vesselness scale step must be positive");

  const float beta2 = 2.0f * options.blobnessScale * options.blobnessScale;
  const float c2 = 2.0f * options.structureScale * options.structureScale;
  std::vector<float> scales;
  // Scales accumulate in float; first 1, step 1, last 8 gives the eight scales 1..8.
  for (float sigma = static_cast<float>(options.firstScale); sigma <= options.lastScale;
       sigma += options.scaleStep) {
    scales.push_back(sigma);
  }
  // Rounds up so a final partial band is still covered.
  const int bands = (src.rows + kHessianBandRows - 1) / kHessianBandRows;

#pragma omp parallel
  {
    HessianBandBuffers buffers;  // one per thread, reused by every band and scale
    // Each scale's bands are shared among threads by the omp for, whose closing barrier keeps two
    // scales from updating the same pixel at once.
    for (const float sigma : scales) {
      const SeparableHessianFactors factors = separableHessianFactors(sigma);
      const double normalisation = static_cast<double>(sigma) * sigma;
      // Every response is >= 0, so the running maximum may start from zero. Bands write disjoint rows.
#pragma omp for schedule(dynamic)
      for (int band = 0; band < bands; ++band) {
        const int firstRow = band * kHessianBandRows;
        const int endRow = std::min(src.rows, firstRow + kHessianBandRows);
        hessianBand(src, factors, firstRow, endRow, buffers,
                    [&](int row, int firstColumn, int endColumn, const double* duu, const double* duv,
                        const double* dvv) {
                      double* best = response.ptr<double>(row) + firstColumn;
                      for (int j = 0; j < endColumn - firstColumn; ++j) {
                        const double v = vesselnessAt(duu[j] * normalisation, duv[j] * normalisation,
                                                      dvv[j] * normalisation, beta2, c2, options.darkVessels);
                        if (v > best[j]) best[j] = v;
                      }
                    });
      }
    }
  }
  return response;
}

double vesselnessAt(double duu, double duv, double dvv, double beta2, double c2, bool darkVessels) {
  double lambda1 = 0.0;
  double lambda2 = 0.0;
  hessianEigenvaluesAt(duu, duv, dvv, lambda1, lambda2);
  // With dark vessels a zero l2 thus passes the sign test, but l1/denorm is huge, so the blobness
  // factor drives V to 0.
  if (lambda2 == 0.0) lambda2 = std::numeric_limits<float>::denorm_min();
  if (darkVessels ? lambda2 < 0.0 : lambda2 > 0.0) return 0.0;
  const double ratio = lambda1 / lambda2;
  const double blobness = ratio * ratio;
  const double structure = lambda1 * lambda1 + lambda2 * lambda2;
  // Both factors lie in [0, 1]; l1 = 0 gives blobness 0 and V = 1 − exp(−l2²/c2).
  return std::exp(-blobness / beta2) * (1.0 - std::exp(-structure / c2));
}

}  // namespace veldor
