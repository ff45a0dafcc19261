#pragma once
// The correspondences of one swarm prepared for the fast objective: unit ray directions in contiguous
// float arrays, computed once per stage because they do not depend on the pose.

#include "geometry/camera_model.h"
#include "kernel/correspondence_kernel.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Unit directions of the two rays of every correspondence, as seen from the camera centre in its
/// reference placement: the reference ray from P through the reference sensor point, and the test ray
/// through the test sensor point before the pose moves the camera (the pose only rotates it).
struct PreparedCorrespondences {
  std::vector<float> referenceX, referenceY, referenceZ;
  std::vector<float> testX, testY, testZ;
  kernel::Vec3 cameraCentre{0.0f, 0.0f, 0.0f};
  int count = 0;  // N, the number of correspondences
  int kept = 0;   // keptCount(N, keptFraction)
};

/// Returns the prepared form of N correspondences: row i of the N x 4 (or N x 3) CV_32F lists
/// `referenceSensorPoints` and `testSensorPoints`, cast from `camera.centre`; kept = keptCount(N,
/// keptFraction). A point equal to the centre gives a NaN direction. Throws std::invalid_argument
/// when the two lists have different row counts or fewer than three columns.
PreparedCorrespondences prepareCorrespondences(const cv::Mat& referenceSensorPoints,
                                               const cv::Mat& testSensorPoints, const CameraModel& camera,
                                               float keptFraction);

/// Writes distances[i] = the distance (eye units) between the far-wall hits of correspondence i's two
/// rays under the pose of `terms`, for i in 0 .. N − 1; NaN where a ray misses the eye. Allocates
/// nothing; `distances` must hold N floats.
void computeDistances(const kernel::PoseTerms& terms, const PreparedCorrespondences& prepared,
                      float* distances);

}  // namespace veldor
