#pragma once
// Speeded-up robust features: blob keypoints found by a fast-Hessian detector on box filters over an
// integral image, with a dominant orientation and a descriptor of summed Haar wavelet responses.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// The settings of one SURF detector/describer; the defaults are the usual ones.
struct SurfParameters {
  double hessianThreshold = 100.0;  // on det(H) of box responses normalised by the filter area
  int octaves = 4;
  int octaveLayers = 3;    // layers searched per octave (the octave holds two more)
  bool extended = false;   // 128 floats instead of 64
  bool upright = false;    // no orientation: angle 0
};

/// Returns the keypoints of an 8-bit image (colour images are converted to gray) at the non-zero
/// pixels of `mask` (empty: everywhere). Position in pixels (x = column), `size` the interpolated box
/// filter side L in pixels (scale σ = 1.2·L/9), `angle` the dominant orientation in degrees [0, 360),
/// clockwise in the image (0 when upright), `response` the Hessian determinant, `octave` the octave.
std::vector<cv::KeyPoint> detectSurf(const cv::Mat& image, const cv::Mat& mask, const SurfParameters& parameters);

/// Returns one descriptor row (CV_32F, 64 or 128 floats of unit length) per kept keypoint and drops,
/// from `keypoints`, those whose descriptor window leaves the image, keeping rows and keypoints
/// aligned. The window follows each keypoint's size and angle; a negative angle gets the dominant
/// orientation (stored back) unless upright, where 0 is used.
cv::Mat describeSurf(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, const SurfParameters& parameters);

}  // namespace veldor
