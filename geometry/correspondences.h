#pragma once
// Point correspondences of a reference/test pair as the two cameras observed them, and the same pairs
// lifted into the reference camera's frame, where the search compares them.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Observed pixel pairs: reference pixels in the reference image, test pixels in the test image's own
/// frame, N x 2 CV_32F each, row i pairing with row i.
struct Correspondences {
  cv::Mat referencePixels;
  cv::Mat testPixels;

  /// Returns the number of pairs.
  int size() const { return referencePixels.rows; }
};

/// The pairs in the reference camera's frame: reference pixels (N x 2), test pixels carried into the
/// reference camera (N x 3, (u, v, 1)), and both as N x 4 points on the reference camera's image plane.
struct LiftedCorrespondences {
  cv::Mat referencePixels;
  cv::Mat testPixels;
  cv::Mat referenceSensorPoints;
  cv::Mat testSensorPoints;
};

/// Returns `pairs` lifted into the reference camera's frame: the test pixels carried through the
/// initial, unrotated eye of radii `initialEyeRadii` (1x3 CV_32F; NaN where a ray misses it).
LiftedCorrespondences liftCorrespondences(const Correspondences& pairs, const CameraModel& referenceCamera,
                                          const CameraModel& testCamera, const cv::Mat& initialEyeRadii);

}  // namespace veldor
