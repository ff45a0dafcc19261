#pragma once
// Multiscale Frangi vesselness: how tube-like the image is at every pixel.

#include <opencv2/core.hpp>

namespace veldor {

/// The parameters of the vesselness filter.
struct VesselnessOptions {
  int firstScale = 1;            // first Gaussian scale sigma, pixels
  int lastScale = 8;             // scales run while sigma <= lastScale
  int scaleStep = 1;             // scale increment
  float blobnessScale = 1.6f;    // beta of the Frangi measure
  float structureScale = 0.02f;  // c of the Frangi measure
  bool darkVessels = true;       // vessels are darker than their surround
};

/// Returns the per-pixel maximum over the scales sigma = firstScale, firstScale + scaleStep, ...
/// (<= lastScale) of V = exp(−Rb/beta2)·(1 − exp(−S/c2)), Rb = (l1/l2)², S = l1² + l2², from the
/// eigenvalues of the sigma²-normalised Hessian (CV_64F, src's size, values in [0, 1]). V is 0 where
/// l2 has the wrong sign for the vessel polarity; l2 = 0 counts as the smallest positive float, so the
/// response stays finite. All zero when no scale runs. src: CV_64F, one channel.
cv::Mat frangiVesselness(const cv::Mat& src, const VesselnessOptions& options);

/// One pixel of frangiVesselness at one scale, from the normalised Hessian; beta2 = 2·beta²,
/// c2 = 2·c² (single precision values).
double vesselnessAt(double duu, double duv, double dvv, double beta2, double c2, bool darkVessels);

}  // namespace veldor
