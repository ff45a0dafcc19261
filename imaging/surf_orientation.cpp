/*
 * Finds the dominant orientation of a keypoint from an integral image. It takes Gaussian-weighted
 * Haar responses at lattice points within 6σ and records each response's angle. It then slides a
 * 60° window in 5° steps and sums the responses whose angle falls inside. The direction of the
 * longest summed vector is returned in degrees.
 */
#include "imaging/surf_orientation.h"

#include <array>
#include <cmath>

namespace veldor {

namespace {

constexpr int kRadius = 6;           // samples within 6σ
constexpr int kMaxSamples = 113;     // lattice points with i² + j² < 36
constexpr int kWindowSteps = 72;     // window starts every 5°
constexpr float kWindow = static_cast<float>(CV_PI / 3.0);

}  // namespace

float dominantOrientation(const IntegralImage& integral, float x, float y, float sigma) {
  // The wavelet side is 4σ rounded to an even width, for example σ = 2 gives 8 pixels.
  const int size = haarSize(4.0f * sigma);
  std::array<float, kMaxSamples> dxs{}, dys{}, angles{};
  int count = 0;
  for (int j = -kRadius; j <= kRadius; ++j) {
    for (int i = -kRadius; i <= kRadius; ++i) {
      if (i * i + j * j >= kRadius * kRadius) continue;
      const int px = cvRound(x + i * sigma);
      const int py = cvRound(y + j * sigma);
      // Samples whose wavelet leaves the image are dropped, so count can end below the lattice
      // size, even at zero.
      if (!integral.contains(px - size / 2, py - size / 2, size)) continue;
      float dx = 0.0f, dy = 0.0f;
      integral.haar(px - size / 2, py - size / 2, size, dx, dy);
      // Gaussian weight of standard deviation 2σ, in units of σ.
      const float weight = std::exp(-static_cast<float>(i * i + j * j) / 8.0f);
      dxs[count] = weight * dx;
      dys[count] = weight * dy;
      angles[count] = std::atan2(dys[count], dxs[count]);
      // Angles are kept in [0, 2π), so one wrap suffices when the window offset is taken below.
      if (angles[count] < 0.0f) angles[count] += static_cast<float>(2.0 * CV_PI);
      ++count;
    }
  }
  float bestX = 0.0f, bestY = 0.0f, bestLength = -1.0f;
  for (int w = 0; w < kWindowSteps; ++w) {
    const float start = static_cast<float>(w * 2.0 * CV_PI / kWindowSteps);
    float sumX = 0.0f, sumY = 0.0f;
    for (int k = 0; k < count; ++k) {
      float offset = angles[k] - start;
      // This wraps around 0°: a response at 10° with a window starting at 350° gets an offset of
      // 20° and is counted.
      if (offset < 0.0f) offset += static_cast<float>(2.0 * CV_PI);
      if (offset < kWindow) {
        sumX += dxs[k];
        sumY += dys[k];
      }
    }
    const float length = sumX * sumX + sumY * sumY;
    // Squared lengths are compared; the starting value of −1 lets the first window win even when
    // every sum is zero.
    if (length > bestLength) {
      bestLength = length;
      bestX = sumX;
      bestY = sumY;
    }
  }
  if (bestLength <= 0.0f) return 0.0f;
  float degrees = static_cast<float>(std::atan2(bestY, bestX) * 180.0 / CV_PI);
  if (degrees < 0.0f) degrees += 360.0f;
  // A tiny negative angle plus 360 can round to exactly 360.
  if (degrees >= 360.0f) degrees -= 360.0f;
  return degrees;
}

}  // namespace veldor
