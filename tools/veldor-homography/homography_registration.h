#pragma once
// The registration a user tries first on a fundus pair: SIFT matches between the two green channels
// (contrast-limited equalised, at a reduced scale), Lowe's ratio test and a RANSAC homography; test
// image points then map into the reference image through it.

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace veldor::tools {

/// The settings of the homography registration.
struct HomographySettings {
  double scale = 0.25;               // features are found at this fraction of the full resolution
  double contrastThreshold = 0.013;  // SIFT's contrast threshold
  double ratio = 0.8;                // Lowe's ratio test
  double ransacThreshold = 5.0;      // RANSAC reprojection threshold, full-resolution pixels
  double claheClipLimit = 2.0;       // CLAHE of the green channel, 8 x 8 tiles
};

/// The outcome of one registration. `homography` (3x3 CV_64F) maps full-resolution test pixels to
/// reference pixels; it is empty when no homography was found.
struct HomographyResult {
  cv::Mat homography;
  int referenceKeypoints = 0;
  int testKeypoints = 0;
  int matches = 0;  // after the ratio test
  int inliers = 0;  // of the RANSAC homography
};

/// Returns the CLAHE-equalised green channel of a BGR (or grey) image resized by `scale`, and in
/// `mask` the pixels of its field of view (green above 8, eroded by 3 pixels) where features are found.
cv::Mat equalisedGreen(const cv::Mat& image, double scale, double clipLimit, cv::Mat& mask);

/// Returns the homography from `test` to `reference` (full-resolution pixels) found as `settings` say.
HomographyResult registerByHomography(const cv::Mat& reference, const cv::Mat& test,
                                      const HomographySettings& settings);

/// Returns the N x 2 points `testPoints` (test pixels) mapped into the reference image by
/// `homography`; NaN rows when the homography is empty.
std::vector<cv::Point2d> mapTestPoints(const cv::Mat& homography, const std::vector<cv::Point2d>& testPoints);

}  // namespace veldor::tools
