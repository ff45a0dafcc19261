#include "imaging/keypoints.h"

#include "imaging/sift.h"
#include "imaging/surf.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace veldor {

namespace {

// SIFT as the system uses it: 3 layers per octave, edge threshold 10, sigma 1.6; detection with
// contrast threshold 0.013, description with 0.04 (which only matters to detection).
const SiftSettings kDetection{3, 0.013f, 10.0f, 1.6f};
const SiftSettings kDescription{3, 0.04f, 10.0f, 1.6f};

}  // namespace

cv::Mat sharpenImage(const cv::Mat& image) {
  cv::Mat blurred, sharpened;
  cv::GaussianBlur(image, blurred, cv::Size(5, 5), 5.0, 0.0, cv::BORDER_REFLECT_101);
  cv::addWeighted(image, 1.5, blurred, -0.5, 0.0, sharpened);
  return sharpened;
}

Keypoints obtainKeypoints(const cv::Mat& image, const cv::Mat& mask, bool useSurf) {
  Keypoints result;
  if (image.empty()) return result;
  if (useSurf) {
    result.keypoints = detectSurf(image, mask, SurfParameters{40.0, 4, 2, true, false});
    result.descriptors = describeSurf(image, result.keypoints, SurfParameters{});
    return result;
  }
  // Detection and description share one scale-space pyramid. The describer's thresholds only act on
  // detection, so its descriptors are the detector's own whenever a separate description pass would
  // build the same pyramid, i.e. when a keypoint lies in the upsampled first octave (octave -1). Without
  // one, that pass starts from the image itself, and it is run to give exactly its descriptors.
  SiftFeatures features = detectSift(image, mask, kDetection);
  result.keypoints = std::move(features.keypoints);
  const bool upsampledOctave = std::any_of(result.keypoints.begin(), result.keypoints.end(),
                                           [](const cv::KeyPoint& k) { return (k.octave & 255) == 255; });
  result.descriptors = upsampledOctave ? features.descriptors : describeWithSift(image, result.keypoints);
  return result;
}

std::vector<cv::KeyPoint> keypointsAt(const std::vector<cv::Point2f>& points, float size) {
  std::vector<cv::KeyPoint> keypoints;
  keypoints.reserve(points.size());
  for (const cv::Point2f& p : points) keypoints.emplace_back(p, size, -1.0f, 0.0f, 0, -1);
  return keypoints;
}

cv::Mat describeWithSift(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) {
  if (image.empty() || keypoints.empty()) {
    keypoints.clear();
    return cv::Mat(0, 128, CV_32F);
  }
  return describeSift(image, keypoints, kDescription);
}

}  // namespace veldor
