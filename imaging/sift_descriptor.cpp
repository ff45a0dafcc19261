#include "imaging/sift_descriptor.h"

#include <opencv2/core/hal/hal.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace veldor {

namespace {

constexpr int kWidth = 4;           // histograms per side
constexpr int kBins = 8;            // orientation bins per histogram
constexpr float kScaleFactor = 3.0f;  // histogram width in keypoint half-sizes
constexpr float kMagnitudeClamp = 0.2f;
constexpr float kIntegerFactor = 512.0f;

}  // namespace

void GradientScratch::reserve(int samples, int bins) {
  const std::size_t n = static_cast<std::size_t>(samples);
  for (std::vector<float>* v : {&x, &y, &orientation, &weight, &rowBin, &columnBin, &raw}) {
    if (v->size() < n) v->resize(n);
  }
  if (histogram.size() < static_cast<std::size_t>(bins)) histogram.resize(static_cast<std::size_t>(bins));
}

int siftDescriptorRadius(float scale, int levelRows, int levelCols) {
  const float histogramWidth = kScaleFactor * scale;
  const int radius = cvRound(histogramWidth * 1.4142135623730951f * (kWidth + 1) * 0.5f);
  return std::min(radius, static_cast<int>(std::sqrt(static_cast<double>(levelCols) * levelCols +
                                                     static_cast<double>(levelRows) * levelRows)));
}

void siftDescriptor(const LevelRows& level, cv::Point2f point, float angle, float scale, float* out,
                    GradientScratch& scratch) {
  const int d = kWidth, n = kBins;
  const cv::Point pt(cvRound(point.x), cvRound(point.y));
  float cosT = std::cos(angle * static_cast<float>(CV_PI / 180));
  float sinT = std::sin(angle * static_cast<float>(CV_PI / 180));
  const float binsPerDegree = n / 360.f;
  const float expScale = -1.f / (d * d * 0.5f);
  const float histogramWidth = kScaleFactor * scale;
  const int radius = siftDescriptorRadius(scale, level.rows, level.cols);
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
  float* Mag = Y;
  std::fill(hist - 1, hist + histogramLength, 0.0f);

  const int rows = level.rows, cols = level.cols, offset = level.firstColumn;
  int k = 0;
  for (int i = -radius; i <= radius; ++i) {
    const int r = pt.y + i;
    if (r <= 0 || r >= rows - 1) continue;
    const float* above = level.heldRow(r - 1) - offset;
    const float* here = level.heldRow(r) - offset;
    const float* below = level.heldRow(r + 1) - offset;
    for (int j = -radius; j <= radius; ++j) {
      // Sample coordinates in histogram units, turned by the keypoint's orientation; the 0.5 puts a
      // sample at the centre of a histogram cell fully into that cell.
      const float cRot = j * cosT - i * sinT;
      const float rRot = j * sinT + i * cosT;
      const float rbin = rRot + d / 2 - 0.5f;
      const float cbin = cRot + d / 2 - 0.5f;
      const int c = pt.x + j;
      if (rbin > -1 && rbin < d && cbin > -1 && cbin < d && c > 0 && c < cols - 1) {
        X[k] = here[c + 1] - here[c - 1];
        Y[k] = above[c] - below[c];
        RBin[k] = rbin;
        CBin[k] = cbin;
        W[k] = (cRot * cRot + rRot * rRot) * expScale;
        ++k;
      }
    }
  }
  const int len = k;
  cv::hal::fastAtan2(Y, X, Ori, len, true);
  cv::hal::magnitude32f(X, Y, Mag, len);
  cv::hal::exp32f(W, W, len);

  for (k = 0; k < len; ++k) {
    float rbin = RBin[k], cbin = CBin[k];
    float obin = (Ori[k] - angle) * binsPerDegree;
    const float mag = Mag[k] * W[k];
    const int r0 = cvFloor(rbin);
    const int c0 = cvFloor(cbin);
    int o0 = cvFloor(obin);
    rbin -= r0;
    cbin -= c0;
    obin -= o0;
    if (o0 < 0) o0 += n;
    if (o0 >= n) o0 -= n;

    // Trilinear share of the sample among the eight neighbouring bins.
    const float vR1 = mag * rbin, vR0 = mag - vR1;
    const float vRC11 = vR1 * cbin, vRC10 = vR1 - vRC11;
    const float vRC01 = vR0 * cbin, vRC00 = vR0 - vRC01;
    const float vRCO111 = vRC11 * obin, vRCO110 = vRC11 - vRCO111;
    const float vRCO101 = vRC10 * obin, vRCO100 = vRC10 - vRCO101;
    const float vRCO011 = vRC01 * obin, vRCO010 = vRC01 - vRCO011;
    const float vRCO001 = vRC00 * obin, vRCO000 = vRC00 - vRCO001;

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

  // The orientation histograms are circular.
  float* raw = scratch.raw.data();
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j < d; ++j) {
      const int idx = ((i + 1) * (d + 2) + (j + 1)) * (n + 2);
      hist[idx] += hist[idx + n];
      hist[idx + 1] += hist[idx + n + 1];
      for (k = 0; k < n; ++k) raw[(i * d + j) * n + k] = hist[idx + k];
    }
  }

  const int length = d * d * n;
  float norm2 = 0;
  for (k = 0; k < length; ++k) norm2 += raw[k] * raw[k];
  const float clamp = std::sqrt(norm2) * kMagnitudeClamp;
  norm2 = 0;
  for (k = 0; k < length; ++k) {
    const float value = std::min(raw[k], clamp);
    raw[k] = value;
    norm2 += value * value;
  }
  const float factor = kIntegerFactor / std::max(std::sqrt(norm2), FLT_EPSILON);
  for (k = 0; k < length; ++k) out[k] = cv::saturate_cast<uchar>(raw[k] * factor);
}

}  // namespace veldor
