#pragma once
// Keypoints and descriptors of one image: sharpening, SIFT and SURF detection within a mask, and
// SIFT description at given positions.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Keypoints with one descriptor row (CV_32F) per keypoint, aligned.
struct Keypoints {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
};

/// Returns 1.5·I − 0.5·B per channel, rounded and saturated to 8 bits, where B is the Gaussian blur of
/// I with a 5 x 5 kernel of σ 5 (reflect-101 border).
cv::Mat sharpenImage(const cv::Mat& image);

/// Returns the keypoints detected at the non-zero pixels of `mask` (empty: everywhere) with their
/// descriptors. SIFT (useSurf false): detected with contrast threshold 0.013, described with 0.04 (3
/// layers, edge threshold 10, σ 1.6; 128 floats). SURF: detected with Hessian threshold 40, 4 octaves,
/// 2 layers, extended, oriented; described with the defaults (64 floats) at the detected size and angle.
Keypoints obtainKeypoints(const cv::Mat& image, const cv::Mat& mask, bool useSurf);

/// Returns keypoints at the given pixel positions: the given size, angle −1, response 0, octave 0,
/// class id −1, in list order.
std::vector<cv::KeyPoint> keypointsAt(const std::vector<cv::Point2f>& points, float size);

/// Returns the SIFT descriptors (128 floats per row, contrast threshold 0.04) of `keypoints` in
/// `image`; keypoints the describer drops are removed so that rows and keypoints stay aligned.
cv::Mat describeWithSift(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints);

}  // namespace veldor
