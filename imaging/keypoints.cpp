#include "imaging/keypoints.h"

#include "imaging/surf.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace veldor {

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
  // build the same pyramid, i.e. when a keypoint lies in the upsampled first octave (octave −1). Without
  // one, that pass starts from the image itself, and it is run to give exactly its descriptors.
  const cv::Ptr<cv::SIFT> detector = cv::SIFT::create(0, 3, 0.013, 10, 1.6);
  detector->detectAndCompute(image, mask, result.keypoints, result.descriptors);
  const bool upsampledOctave = std::any_of(result.keypoints.begin(), result.keypoints.end(),
                                           [](const cv::KeyPoint& k) { return (k.octave & 255) == 255; });
  if (!upsampledOctave) {
    result.descriptors = describeWithSift(image, result.keypoints);
  } else if (result.descriptors.type() != CV_32F) {
    result.descriptors.convertTo(result.descriptors, CV_32F);
  }
  if (result.keypoints.empty()) result.descriptors = cv::Mat(0, 128, CV_32F);
  return result;
}

std::vector<cv::KeyPoint> keypointsAt(const std::vector<cv::Point2f>& points, float size) {
  std::vector<cv::KeyPoint> keypoints;
  keypoints.reserve(points.size());
  for (const cv::Point2f& p : points) keypoints.emplace_back(p, size, -1.0f, 0.0f, 0, -1);
  return keypoints;
}

cv::Mat describeWithSift(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) {
  cv::Mat descriptors;
  if (image.empty() || keypoints.empty()) {
    keypoints.clear();
    return cv::Mat(0, 128, CV_32F);
  }
  const cv::Ptr<cv::SIFT> describer = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
  describer->compute(image, keypoints, descriptors);
  if (descriptors.type() != CV_32F) descriptors.convertTo(descriptors, CV_32F);
  CV_Assert(descriptors.rows == static_cast<int>(keypoints.size()));
  return descriptors;
}

}  // namespace veldor
