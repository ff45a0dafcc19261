/*
 * Builds one SIFT descriptor from a single held level: it samples image gradients in a rotated
 * square window around the keypoint, weights each by a Gaussian, and spreads it trilinearly over a
 * 4x4 grid of 8-bin orientation histograms. It then folds the circular bins, clamps, renormalises
 * and rounds the result to whole numbers 0..255. GradientScratch lends per-thread arrays that only
 * grow, so repeated calls rarely allocate. The histogram accumulation runs through a scalar
 * routine or an AVX2 routine with the same arithmetic; the choice is made once.
 */
#include "imaging/sift_descriptor.h"

#include "imaging/vector_instructions.h"

#include <opencv2/core/hal/hal.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace veldor {

namespace {

constexpr int kWidth = 4;           // histograms per side
constexpr int kBins = 8;            // orientation bins per histogram
constexpr float kScaleFactor = 3.0f;  // histogram width in keypoint half-sizes
// Each element is capped at this fraction of the vector's Euclidean norm before renormalising.
constexpr float kMagnitudeClamp = 0.2f;
// The clamped vector is scaled to this norm before saturation to 0..255.
constexpr float kIntegerFactor = 512.0f;

// Narrows [first, last] to the integers j with lower < j * slope < upper, widened by two.
void narrowColumns(float slope, float lower, float upper, int& first, int& last) {
  // A near-zero slope leaves the range unchanged rather than dividing by it, and a negative slope
  // swaps the bounds. Example: slope 0.5 and bounds (-2.5, 2.5) give (-5, 5), so first >= -7 and
  // last <= 7.
  if (std::abs(slope) < 1e-6f) return;
  float a = lower / slope, b = upper / slope;
  if (a > b) std::swap(a, b);
  first = std::max(first, static_cast<int>(std::floor(a)) - 2);
  last = std::min(last, static_cast<int>(std::ceil(b)) + 2);
}

// Trilinear share of one sample among the eight bins around it.
inline void accumulateSample(float rbin, float cbin, float ori, float mag, float angle, float* hist) {
  const int d = kWidth, n = kBins;
  float obin = (ori - angle) * (n / 360.f);
  // Example: rbin 1.25 gives r0 = 1 and a fraction of 0.25, so a quarter of mag goes to row 2 and
  // three quarters to row 1; columns and bins split the same way.
  const int r0 = cvFloor(rbin);
  const int c0 = cvFloor(cbin);
  int o0 = cvFloor(obin);
  rbin -= r0;
  cbin -= c0;
  obin -= o0;
  // For an angle up to 360 the raw bin lies in -8..7, so one wrap by n lands in 0..n-1.
  if (o0 < 0) o0 += n;
  if (o0 >= n) o0 -= n;

  // Each product and difference splits a share into an upper and a lower part, so the eight final
  // shares add up to mag, up to rounding.
  const float vR1 = mag * rbin, vR0 = mag - vR1;
  const float vRC11 = vR1 * cbin, vRC10 = vR1 - vRC11;
  const float vRC01 = vR0 * cbin, vRC00 = vR0 - vRC01;
  const float vRCO111 = vRC11 * obin, vRCO110 = vRC11 - vRCO111;
  const float vRCO101 = vRC10 * obin, vRCO100 = vRC10 - vRCO101;
  const float vRCO011 = vRC01 * obin, vRCO010 = vRC01 - vRCO011;
  const float vRCO001 = vRC00 * obin, vRCO000 = vRC00 - vRCO001;

  // Cells are (d+2)x(d+2) with n+2 slots each. +1 is the next bin, +(n+2) the next column's cell,
  // and +(d+2)(n+2) the next row's cell; the border cells catch shares that fall off the grid.
  const int idx = ((r0 + 1) * (d + 2) + c0 + 1) * (n + 2) + o0;
  hist[idx] += vRCO000;
  hist[idx + 1] += vRCO001;
  hist[idx + (n + 2)] += vRCO010;
  hist[idx + (n + 3)] += vRCO011;
  hist[idx + (d + 2) * (n + 2)] += vRCO100;
  hist[idx + (d + 2) * (n + 2) + 1] += vRCO101;
  hist[idx + (d + 3) * (n + 2)] += vRCO110;
  hist[idx + (d + 3) * (n + 2) + 1] += vRCO111;
}

void accumulatePlain(const float* RBin, const float* CBin, const float* Ori, const float* Mag, const float* W, int len,
                     float angle, float* hist) {
  for (int k = 0; k < len; ++k) accumulateSample(RBin[k], CBin[k], Ori[k], Mag[k] * W[k], angle, hist);
}

// The same arithmetic eight samples at a time; the additions into the histogram stay in sample order.
__attribute__((target("avx2"))) void accumulateVector(const float* RBin, const float* CBin, const float* Ori,
                                                     const float* Mag, const float* W, int len, float angle,
                                                     float* hist) {
  const int d = kWidth, n = kBins;
  alignas(32) int index[8];
  alignas(32) float share[8][8];
  const __m256 orientation = _mm256_set1_ps(angle), binsPerDegree = _mm256_set1_ps(n / 360.f);
  const __m256i bins = _mm256_set1_epi32(n), zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    __m256 rbin = _mm256_loadu_ps(RBin + k), cbin = _mm256_loadu_ps(CBin + k);
    __m256 obin = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(Ori + k), orientation), binsPerDegree);
    const __m256 mag = _mm256_mul_ps(_mm256_loadu_ps(Mag + k), _mm256_loadu_ps(W + k));
    const __m256i r0 = _mm256_cvttps_epi32(_mm256_floor_ps(rbin));
    const __m256i c0 = _mm256_cvttps_epi32(_mm256_floor_ps(cbin));
    __m256i o0 = _mm256_cvttps_epi32(_mm256_floor_ps(obin));
    rbin = _mm256_sub_ps(rbin, _mm256_cvtepi32_ps(r0));
    cbin = _mm256_sub_ps(cbin, _mm256_cvtepi32_ps(c0));
    obin = _mm256_sub_ps(obin, _mm256_cvtepi32_ps(o0));
    // The same wrap as the scalar code: lanes below zero get n added, and lanes above n-1 get n
    // subtracted.
    o0 = _mm256_blendv_epi8(o0, _mm256_add_epi32(o0, bins), _mm256_cmpgt_epi32(zero, o0));
    o0 = _mm256_blendv_epi8(o0, _mm256_sub_epi32(o0, bins), _mm256_cmpgt_epi32(o0, _mm256_sub_epi32(bins, one)));

    const __m256 vR1 = _mm256_mul_ps(mag, rbin), vR0 = _mm256_sub_ps(mag, vR1);
    const __m256 vRC11 = _mm256_mul_ps(vR1, cbin), vRC10 = _mm256_sub_ps(vR1, vRC11);
    const __m256 vRC01 = _mm256_mul_ps(vR0, cbin), vRC00 = _mm256_sub_ps(vR0, vRC01);
    const __m256 vRCO111 = _mm256_mul_ps(vRC11, obin), vRCO110 = _mm256_sub_ps(vRC11, vRCO111);
    const __m256 vRCO101 = _mm256_mul_ps(vRC10, obin), vRCO100 = _mm256_sub_ps(vRC10, vRCO101);
    const __m256 vRCO011 = _mm256_mul_ps(vRC01, obin), vRCO010 = _mm256_sub_ps(vRC01, vRCO011);
    const __m256 vRCO001 = _mm256_mul_ps(vRC00, obin), vRCO000 = _mm256_sub_ps(vRC00, vRCO001);
    const __m256i cell = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(r0, one), _mm256_set1_epi32(d + 2)),
                                          _mm256_add_epi32(c0, one));
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       _mm256_add_epi32(_mm256_mullo_epi32(cell, _mm256_set1_epi32(n + 2)), o0));
    _mm256_store_ps(share[0], vRCO000);
    _mm256_store_ps(share[1], vRCO001);
    _mm256_store_ps(share[2], vRCO010);
    _mm256_store_ps(share[3], vRCO011);
    _mm256_store_ps(share[4], vRCO100);
    _mm256_store_ps(share[5], vRCO101);
    _mm256_store_ps(share[6], vRCO110);
    _mm256_store_ps(share[7], vRCO111);
    // Lanes can address the same bins, so the shares are added one lane at a time instead of
    // scattered at once.
    for (int t = 0; t < 8; ++t) {
      const int idx = index[t];
      hist[idx] += share[0][t];
      hist[idx + 1] += share[1][t];
      hist[idx + (n + 2)] += share[2][t];
      hist[idx + (n + 3)] += share[3][t];
      hist[idx + (d + 2) * (n + 2)] += share[4][t];
      hist[idx + (d + 2) * (n + 2) + 1] += share[5][t];
      hist[idx + (d + 3) * (n + 2)] += share[6][t];
      hist[idx + (d + 3) * (n + 2) + 1] += share[7][t];
    }
  }
  // The last fewer than eight samples take the scalar path.
  for (; k < len; ++k) accumulateSample(RBin[k], CBin[k], Ori[k], Mag[k] * W[k], angle, hist);
}

}  // namespace

// Each array only grows, so a thread's scratch allocates only when a larger window than any before
// appears. raw is among them, so samples must also cover d*d*n.
void GradientScratch::reserve(int samples, int bins) {
  const std::size_t n = static_cast<std::size_t>(samples);
  for (std::vector<float>* v : {&x, &y, &orientation, &weight, &rowBin, &columnBin, &raw}) {
    if (v->size() < n) v->resize(n);
  }
  if (histogram.size() < static_cast<std::size_t>(bins)) histogram.resize(static_cast<std::size_t>(bins));
}

int siftDescriptorRadius(float scale, int levelRows, int levelCols) {
  const float histogramWidth = kScaleFactor * scale;
  // Half the diagonal of the (d+1)-cell-wide grid in pixels. Example: scale 2 gives a width of 6,
  // and 6 * 1.414 * 5 * 0.5 = 21.2, which rounds to 21.
  const int radius = cvRound(histogramWidth * 1.4142135623730951f * (kWidth + 1) * 0.5f);
  // The radius never exceeds the level's diagonal.
  return std::min(radius, static_cast<int>(std::sqrt(static_cast<double>(levelCols) * levelCols +
                                                     static_cast<double>(levelRows) * levelRows)));
}

void siftDescriptor(const LevelRows& level, cv::Point2f point, float angle, float scale, float* out,
                    GradientScratch& scratch) {
  const int d = kWidth, n = kBins;
  const cv::Point pt(cvRound(point.x), cvRound(point.y));
  float cosT = std::cos(angle * static_cast<float>(CV_PI / 180));
  float sinT = std::sin(angle * static_cast<float>(CV_PI / 180));
  // The Gaussian weight is exp(-(x²+y²)/8) in histogram units, a sigma of 2, which is half the
  // grid's width.
  const float expScale = -1.f / (d * d * 0.5f);
  const float histogramWidth = kScaleFactor * scale;
  const int radius = siftDescriptorRadius(scale, level.rows, level.cols);
  // After this division the rotated offsets come out in histogram widths rather than pixels.
  cosT /= histogramWidth;
  sinT /= histogramWidth;

  const int window = (radius * 2 + 1) * (radius * 2 + 1);
  const int histogramLength = (d + 2) * (d + 2) * (n + 2);
  // One slot before the histogram: keypoints given without an orientation (angle -1) are described at
  // 361 degrees, and then gradients within a degree of 0 land in bin -1, i.e. in the previous cell's
  // wrap-around slot, or in front of the first cell, as the library's layout has it.
  scratch.reserve(std::max(window, d * d * n), histogramLength + 1);
  float* X = scratch.x.data();
  float* Y = scratch.y.data();
  float* Ori = scratch.orientation.data();
  float* W = scratch.weight.data();
  float* RBin = scratch.rowBin.data();
  float* CBin = scratch.columnBin.data();
  float* hist = scratch.histogram.data() + 1;
  // Mag shares Y's storage: fastAtan2 must read Y before magnitude32f overwrites it, so those two
  // calls keep their order.
  float* Mag = Y;
  std::fill(hist - 1, hist + histogramLength, 0.0f);

  const int rows = level.rows, cols = level.cols, offset = level.firstColumn;
  int k = 0;
  for (int i = -radius; i <= radius; ++i) {
    const int r = pt.y + i;
    // The central differences need a row above and below, so the level's first and last rows are
    // skipped.
    if (r <= 0 || r >= rows - 1) continue;
    const float* above = level.heldRow(r - 1);
    const float* here = level.heldRow(r);
    const float* below = level.heldRow(r + 1);
    // Only the columns whose turned coordinates can fall within the grid (with two columns to spare
    // against rounding) are tried; the test below decides as for every column.
    int first = -radius, last = radius;
    // rbin = rRot + 1.5 must lie in (-1, 4), i.e. rRot in (-2.5, 2.5); this solves j*sinT for that
    // range, and the next call does the same for cRot.
    narrowColumns(sinT, -2.5f - i * cosT, 2.5f - i * cosT, first, last);
    narrowColumns(cosT, -2.5f + i * sinT, 2.5f + i * sinT, first, last);
    for (int j = first; j <= last; ++j) {
      // Sample coordinates in histogram units, turned by the keypoint's orientation; the 0.5 puts a
      // sample at the centre of a histogram cell fully into that cell.
      const float cRot = j * cosT - i * sinT;
      const float rRot = j * sinT + i * cosT;
      const float rbin = rRot + d / 2 - 0.5f;
      const float cbin = cRot + d / 2 - 0.5f;
      const int c = pt.x + j;
      if (rbin > -1 && rbin < d && cbin > -1 && cbin < d && c > 0 && c < cols - 1) {
        // The held row stores columns from firstColumn on.
        const int h = c - offset;  // held column
        X[k] = here[h + 1] - here[h - 1];
        // Above minus below, so Y increases upward.
        Y[k] = above[h] - below[h];
        RBin[k] = rbin;
        CBin[k] = cbin;
        // W holds the exponent for now; exp32f turns it into the weight after the loop.
        W[k] = (cRot * cRot + rRot * rRot) * expScale;
        ++k;
      }
    }
  }
  const int len = k;
  // Orientations come out in degrees, in [0, 360).
  cv::hal::fastAtan2(Y, X, Ori, len, true);
  cv::hal::magnitude32f(X, Y, Mag, len);
  cv::hal::exp32f(W, W, len);

  // The instruction check runs once, on the first call, and every later call reuses its answer.
  static const bool vector = mayUse(VectorInstructions::Avx2);
  (vector ? accumulateVector : accumulatePlain)(RBin, CBin, Ori, Mag, W, len, angle, hist);

  // The orientation histograms are circular.
  float* raw = scratch.raw.data();
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      const int idx = ((i + 1) * (d + 2) + (j + 1)) * (n + 2);
      // Slot n holds shares past the last bin, and slot n+1 is the next cell's -1 slot; they fold
      // into bins 0 and 1.
      hist[idx] += hist[idx + n];
      hist[idx + 1] += hist[idx + n + 1];
      for (k = 0; k < n; ++k) raw[(i * d + j) * n + k] = hist[idx + k];
    }
  }

  const int length = d * d * n;
  float norm2 = 0;
  for (k = 0; k < length; ++k) norm2 += raw[k] * raw[k];
  // With norm N, each element is capped at 0.2 N.
  const float clamp = std::sqrt(norm2) * kMagnitudeClamp;
  norm2 = 0;
  for (k = 0; k < length; ++k) {
    const float value = std::min(raw[k], clamp);
    raw[k] = value;
    norm2 += value * value;
  }
  // FLT_EPSILON keeps an all-zero histogram from dividing by zero, and such a histogram yields all
  // zeros.
  const float factor = kIntegerFactor / std::max(std::sqrt(norm2), FLT_EPSILON);
  // saturate_cast rounds each value to 0..255, and the result is stored as a float.
  for (k = 0; k < length; ++k) out[k] = cv::saturate_cast<uchar>(raw[k] * factor);
}

}  // namespace veldor
