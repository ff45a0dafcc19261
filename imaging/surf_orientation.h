#pragma once
// The dominant orientation of a SURF keypoint from Haar wavelet responses around it.

#include "imaging/surf_integral.h"

namespace veldor {

/// Returns the direction, in degrees [0, 360) clockwise in the image (x right, y down), of the largest
/// sum of Gaussian-weighted Haar responses (side 4σ, samples every σ within 6σ) over a sliding window
/// of 60°; 0 when no sample lies in the image. (x, y) in pixels, σ the keypoint scale in pixels.
float dominantOrientation(const IntegralImage& integral, float x, float y, float sigma);

}  // namespace veldor
