#pragma once
// A plain double-precision objective written straight from the eye geometry, and a small synthetic
// swarm, for checking every scoring backend against. Deliberately naive: one loop over
// correspondences, matrices built entry by entry.

#include "kernel/pose_dimensions.h"

#include <vector>

namespace veldor::testing {

/// Returns the distance (eye units) between the far-wall hits of every correspondence's two rays
/// under the pose of kPoseDimensions normalised `position` values mapped through `range` (lower, upper
/// per parameter); reference and test points are 4 floats each, cast from `centre`. NaN for a miss.
std::vector<double> referenceDistances(const float* position, const float* range,
                                       const std::vector<float>& referencePoints, const std::vector<float>& testPoints,
                                       const float centre[3]);

/// Returns the sum in double of the `kept` smallest distances (NaN ranked after every number).
double referenceTrimmedSum(std::vector<double> distances, int kept);

/// A synthetic swarm: camera at (0, 0, -20), correspondences on the plane z = -15 within ±2 of the
/// axis (every ray meets an eye of radius 11…13), test points the reference points plus up to ±0.1.
struct SwarmFixture {
  float centre[3] = {0.0f, 0.0f, -20.0f};
  float range[2 * kPoseDimensions] = {-1, 1, -1, 1, -1, 1, -5, 5, -5, 5, -5, 5,
                     11, 13, 11, 13, 11, 13, -10, 10, -10, 10, -10, 10};
  std::vector<float> positions;        // nParticles × kPoseDimensions
  std::vector<float> referencePoints;  // nPoints × 4
  std::vector<float> testPoints;       // nPoints × 4
  int nParticles = 0;
  int nPoints = 0;

  /// A swarm of `particles` uniform positions and `points` correspondences drawn from `seed`.
  SwarmFixture(int particles, int points, unsigned seed = 7);

  /// Makes correspondence j's reference ray miss every eye of the range.
  void makeMiss(int j);

  /// Returns particle `particle`'s trimmed sum of its `kept` smallest distances by the reference.
  double referenceSum(int particle, int kept) const;
};

}  // namespace veldor::testing
