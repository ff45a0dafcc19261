/*
 * Registers a test image to a reference by one homography estimated from SIFT matches on
 * contrast-equalised green channels, and maps test points through it. equalisedGreen prepares each
 * image downscaled, with a mask of its non-dark region. registerByHomography detects keypoints,
 * applies the ratio test, rescales keypoints to full resolution and runs RANSAC, recording counts
 * along the way. mapTestPoints returns NaN for every point when no homography was found.
 */
#include "tools/veldor-homography/homography_registration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <limits>

namespace veldor::tools {

cv::Mat equalisedGreen(const cv::Mat& image, double scale, double clipLimit, cv::Mat& mask) {
  cv::Mat green;
  if (image.channels() == 1) {
    green = image;
  } else {
    // Channel 1 is green in OpenCV's BGR order.
    cv::extractChannel(image, green, 1);
  }
  cv::Mat small;
  cv::resize(green, small, cv::Size(), scale, scale, cv::INTER_AREA);
  // Pixels at 8 or below count as background. Eroding with a 7x7 ellipse keeps detections off the
  // rim of the field of view.
  mask = small > 8;
  cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
  cv::Mat equalised;
  cv::createCLAHE(clipLimit, cv::Size(8, 8))->apply(small, equalised);
  return equalised;
}

HomographyResult registerByHomography(const cv::Mat& reference, const cv::Mat& test,
                                      const HomographySettings& settings) {
  HomographyResult result;
  const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, 3, settings.contrastThreshold);
  std::vector<cv::KeyPoint> referenceKeys, testKeys;
  cv::Mat referenceDescriptors, testDescriptors, mask;
  // mask is overwritten by the second call, but each detectAndCompute uses it before that happens.
  sift->detectAndCompute(equalisedGreen(reference, settings.scale, settings.claheClipLimit, mask), mask,
                         referenceKeys, referenceDescriptors);
  sift->detectAndCompute(equalisedGreen(test, settings.scale, settings.claheClipLimit, mask), mask, testKeys,
                         testDescriptors);
  result.referenceKeypoints = static_cast<int>(referenceKeys.size());
  result.testKeypoints = static_cast<int>(testKeys.size());
  // The ratio test needs two nearest reference candidates per test descriptor.
  if (referenceKeys.size() < 2 || testKeys.size() < 2) return result;

  std::vector<std::vector<cv::DMatch>> candidates;
  cv::BFMatcher(cv::NORM_L2).knnMatch(testDescriptors, referenceDescriptors, candidates, 2);
  std::vector<cv::Point2f> from, to;
  for (const std::vector<cv::DMatch>& pair : candidates) {
    // With ratio 0.8 and distances 100 and 130, 100 < 104, so the match is kept.
    if (pair.size() < 2 || pair[0].distance >= settings.ratio * pair[1].distance) continue;
    // Keypoints back to full-resolution pixels (pixel centres stay centres).
    auto full = [&](const cv::Point2f& p) {
      // At scale 0.5, a small-image x of 10 becomes (10 + 0.5) / 0.5 - 0.5 = 20.5.
      return cv::Point2f(static_cast<float>((p.x + 0.5) / settings.scale - 0.5),
                         static_cast<float>((p.y + 0.5) / settings.scale - 0.5));
    };
    from.push_back(full(testKeys[pair[0].queryIdx].pt));
    to.push_back(full(referenceKeys[pair[0].trainIdx].pt));
  }
  result.matches = static_cast<int>(from.size());
  // findHomography needs at least four correspondences.
  if (from.size() < 4) return result;
  cv::Mat inliers;
  result.homography = cv::findHomography(from, to, cv::RANSAC, settings.ransacThreshold, inliers);
  // When no homography is found, inliers is not counted and stays 0.
  result.inliers = result.homography.empty() ? 0 : cv::countNonZero(inliers);
  return result;
}

std::vector<cv::Point2d> mapTestPoints(const cv::Mat& homography, const std::vector<cv::Point2d>& testPoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (homography.empty()) return std::vector<cv::Point2d>(testPoints.size(), cv::Point2d(nan, nan));
  std::vector<cv::Point2d> mapped;
  // An empty input returns an empty list without calling perspectiveTransform.
  if (!testPoints.empty()) cv::perspectiveTransform(testPoints, mapped, homography);
  return mapped;
}

}  // namespace veldor::tools
