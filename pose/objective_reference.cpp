/*
 * Scores one particle of swarm `swarmIndex`. It rebuilds the pose from the particle's normalised
 * position inside that swarm's box and fills a RegistrationCase from the context's camera and
 * image entries at the same index. It back-projects the reference and test points and takes the
 * Euclidean distance between each pair of hits. It then sorts those distances and sums the
 * smallest keptCount of them.
 */
#include "pose/objective_reference.h"

#include "geometry/ray_ellipsoid.h"
#include "pose/pose_parameters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldor {

namespace {

// Ascending order with NaN after every number.
bool lessNanLast(float a, float b) {
  // Testing `a` first makes NaN never less than anything, even another NaN, so std::sort gets a
  // strict weak ordering.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

float evaluateParticleReference(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex) {
  const int k = swarmIndex;
  const auto& box = context.ranges.at(static_cast<std::size_t>(k));
  PoseParameters values{};
  for (int d = 0; d < kPoseDimensions; ++d) values[d] = denormaliseParameter(box, d, position[d]);

  RegistrationCase registrationCase;
  registrationCase.pose = poseFromParameters(values, 0.0, 0.0f);
  registrationCase.camera = context.cameras.at(static_cast<std::size_t>(k));
  registrationCase.referenceSensorPoints = context.referenceImages.at(static_cast<std::size_t>(k)).sensorPoints;
  registrationCase.testSensorPoints = context.testImages.at(static_cast<std::size_t>(k)).sensorPoints;
  registrationCase.image = context.testImages[static_cast<std::size_t>(k)].image;
  registrationCase.caseName = "objective";

  const int n = registrationCase.referenceSensorPoints.rows;
  std::vector<float> distances(static_cast<std::size_t>(n));
  // With no reference points, back-projection is skipped and the distance list stays empty.
  if (n > 0) {
    const auto [referenceHits, testHits] = backProjectCorrespondences(registrationCase);
    for (int i = 0; i < n; ++i) {
      const float* p = referenceHits.ptr<float>(i);
      const float* q = testHits.ptr<float>(i);
      const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
      distances[static_cast<std::size_t>(i)] = std::sqrt((dx * dx + dy * dy) + dz * dz);
    }
  }
  // NaN distances end up last, so the trim drops them first. For example, {2, NaN, 1} sorts to {1,
  // 2, NaN}, and with two kept the sum is 3.
  std::sort(distances.begin(), distances.end(), lessNanLast);
  const int kept = keptCount(n, context.options.keptFraction);
  double sum = 0.0;
  // The sum is accumulated in double in ascending order and narrowed to float only on return.
  for (int i = 0; i < kept; ++i) sum += distances[static_cast<std::size_t>(i)];
  return static_cast<float>(sum);
}

}  // namespace veldor
