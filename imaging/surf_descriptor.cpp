#include "imaging/surf.h"

#include "imaging/surf_integral.h"
#include "imaging/surf_orientation.h"

#include <cmath>

namespace veldor {

namespace {

constexpr int kSamples = 20;       // samples per side of the window (every σ over 20σ)
constexpr int kRegionSamples = 5;  // 4 x 4 subregions of 5 x 5 samples

bool windowInside(const IntegralImage& integral, const cv::KeyPoint& keypoint, float sigma);
void describeOne(const IntegralImage& integral, const cv::KeyPoint& keypoint, float angleDegrees, bool extended,
                 float* descriptor);

}  // namespace

cv::Mat describeSurf(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, const SurfParameters& parameters) {
  const int width = parameters.extended ? 128 : 64;
  if (image.empty() || keypoints.empty()) {
    keypoints.clear();
    return cv::Mat(0, width, CV_32F);
  }
  const IntegralImage integral = makeIntegralImage(image);
  const int count = static_cast<int>(keypoints.size());
  cv::Mat all = cv::Mat::zeros(count, width, CV_32F);
  std::vector<uchar> kept(keypoints.size(), 0);
#pragma omp parallel for schedule(dynamic, 16)
  for (int i = 0; i < count; ++i) {
    cv::KeyPoint& keypoint = keypoints[i];
    const float sigma = surfScale(keypoint.size);
    if (!windowInside(integral, keypoint, sigma)) continue;
    if (keypoint.angle < 0.0f && !parameters.upright) {
      keypoint.angle = dominantOrientation(integral, keypoint.pt.x, keypoint.pt.y, sigma);
    }
    describeOne(integral, keypoint, parameters.upright ? 0.0f : keypoint.angle, parameters.extended, all.ptr<float>(i));
    kept[i] = 1;
  }
  std::vector<cv::KeyPoint> keptKeypoints;
  cv::Mat descriptors(0, width, CV_32F);
  for (int i = 0; i < count; ++i) {
    if (!kept[i]) continue;
    keptKeypoints.push_back(keypoints[i]);
    descriptors.push_back(all.row(i));
  }
  keypoints.swap(keptKeypoints);
  return descriptors;
}

namespace {

// The rotated window reaches 9.5·√2·σ from the keypoint, plus half a wavelet and a rounding pixel.
bool windowInside(const IntegralImage& integral, const cv::KeyPoint& keypoint, float sigma) {
  if (!(sigma > 0.0f)) return false;
  const float reach = 9.5f * std::sqrt(2.0f) * sigma + static_cast<float>(haarSize(2.0f * sigma) / 2) + 1.0f;
  return keypoint.pt.x - reach >= 0.0f && keypoint.pt.y - reach >= 0.0f &&
         keypoint.pt.x + reach <= static_cast<float>(integral.cols - 1) &&
         keypoint.pt.y + reach <= static_cast<float>(integral.rows - 1);
}

// Haar responses (side 2σ) at 20 x 20 samples of the window turned to the keypoint's angle, rotated
// into the keypoint's frame and weighted by a Gaussian of 3.3σ; each 5 x 5 subregion sums dx, dy,
// |dx|, |dy| (extended: dx and |dx| split by the sign of dy, dy and |dy| by the sign of dx); unit
// length at the end.
void describeOne(const IntegralImage& integral, const cv::KeyPoint& keypoint, float angleDegrees, bool extended,
                 float* descriptor) {
  const float sigma = surfScale(keypoint.size);
  const int size = haarSize(2.0f * sigma);
  const float angle = angleDegrees * static_cast<float>(CV_PI / 180.0);
  const float cosine = std::cos(angle), sine = std::sin(angle);
  const float gaussDenominator = 2.0f * (3.3f * sigma) * (3.3f * sigma);
  const int perRegion = extended ? 8 : 4;
  for (int j = 0; j < kSamples; ++j) {
    const float b = (static_cast<float>(j) - 9.5f) * sigma;
    for (int i = 0; i < kSamples; ++i) {
      const float a = (static_cast<float>(i) - 9.5f) * sigma;
      const int px = cvRound(keypoint.pt.x + a * cosine - b * sine);
      const int py = cvRound(keypoint.pt.y + a * sine + b * cosine);
      float rx = 0.0f, ry = 0.0f;
      integral.haar(px - size / 2, py - size / 2, size, rx, ry);
      const float weight = std::exp(-(a * a + b * b) / gaussDenominator);
      const float dx = weight * (rx * cosine + ry * sine);
      const float dy = weight * (-rx * sine + ry * cosine);
      float* bin = descriptor + ((j / kRegionSamples) * 4 + i / kRegionSamples) * perRegion;
      if (!extended) {
        bin[0] += dx;
        bin[1] += dy;
        bin[2] += std::abs(dx);
        bin[3] += std::abs(dy);
        continue;
      }
      bin[dy < 0.0f ? 0 : 2] += dx;
      bin[dy < 0.0f ? 1 : 3] += std::abs(dx);
      bin[dx < 0.0f ? 4 : 6] += dy;
      bin[dx < 0.0f ? 5 : 7] += std::abs(dy);
    }
  }
  const int width = 16 * perRegion;
  double norm = 0.0;
  for (int k = 0; k < width; ++k) norm += static_cast<double>(descriptor[k]) * descriptor[k];
  if (norm <= 0.0) return;
  const float scale = static_cast<float>(1.0 / std::sqrt(norm));
  for (int k = 0; k < width; ++k) descriptor[k] *= scale;
}

}  // namespace

}  // namespace veldor
