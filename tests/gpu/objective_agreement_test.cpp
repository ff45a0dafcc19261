// The emulated device against the CPU objective on the same particles: the raw trimmed sums agree
// within single-precision tolerance, for the fast objective and for its matrix formulation.
#include "gpu/stage_scorer.h"

#include "pose/objective.h"
#include "pose/objective_reference.h"
#include "tests/gpu/reference_objective.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace veldor::gpu {
namespace {

using testing::SwarmFixture;

// Builds a one-camera, one-image-pair context from the fixture. The range is read as lower/upper
// pairs per dimension (range[2d], range[2d+1]), the camera sits at the swarm centre with zero
// rotation, and both point sets become N×4 float rows; clone() gives the context its own copies of
// the fixture's vectors.
ObjectiveContext contextFor(const SwarmFixture& swarm, float objFuncPercentage) {
  ObjectiveContext context;
  std::array<SearchRange, kPoseDimensions> box{};
  for (int d = 0; d < kPoseDimensions; ++d) {
    box[d].lowerBound = swarm.range[2 * d];
    box[d].upperBound = swarm.range[2 * d + 1];
  }
  context.ranges.push_back(box);
  CameraModel camera;
  camera.centre = (cv::Mat_<float>(1, 3) << swarm.centre[0], swarm.centre[1], swarm.centre[2]);
  camera.rotation = cv::Mat::zeros(1, 3, CV_32F);
  camera.rows = camera.cols = 64;
  context.cameras.push_back(camera);
  ImageSet reference, test;
  reference.sensorPoints = cv::Mat(swarm.nPoints, 4, CV_32F,
                                   const_cast<float*>(swarm.referencePoints.data())).clone();
  test.sensorPoints = cv::Mat(swarm.nPoints, 4, CV_32F,
                              const_cast<float*>(swarm.testPoints.data())).clone();
  test.image = cv::Mat::zeros(64, 64, CV_8UC3);
  context.referenceImages.push_back(reference);
  context.testImages.push_back(test);
  context.options.keptFraction = objFuncPercentage;
  return context;
}

TEST(ObjectiveAgreement, EmulatedSumsMatchTheCpuObjective) {
  SwarmFixture swarm(24, 40, 11);
  swarm.makeMiss(5);  // one NaN distance: beyond the kept count at 0.9, within it at 1
  for (float percentage : {0.9f, 0.6f, 1.0f}) {
    SCOPED_TRACE(percentage);
    const ObjectiveContext context = contextFor(swarm, percentage);
    // A fresh emulated scorer is used for each percentage, and its range is set before score is
    // called.
    StageScorer scorer(DeviceKind::Emulated);
    scorer.setRange(swarm.range);
    std::vector<float> sums(swarm.nParticles);
    scorer.score(swarm.positions.data(), swarm.nParticles, swarm.referencePoints.data(),
                 swarm.testPoints.data(), swarm.nPoints, swarm.centre, percentage, sums.data());
    // The kept count only scales the tolerance: with k kept distances, each comparison allows
    // 2e-5·k.
    const int kept = keptCount(swarm.nPoints, percentage);
    for (int p = 0; p < swarm.nParticles; ++p) {
      // Positions are laid out 12 floats per particle, so particle p starts at index 12p.
      const float* position = &swarm.positions[12 * p];
      const float fast = evaluateParticle(context, position, 0);
      const float matrices = evaluateParticleReference(context, position, 0);
      // At 1 the miss's NaN distance is kept, so the emulated sum and both CPU sums must all be
      // NaN. The branch ends with continue because EXPECT_NEAR cannot compare NaNs.
      if (percentage == 1.0f) {
        EXPECT_TRUE(std::isnan(sums[p]) && std::isnan(fast) && std::isnan(matrices)) << p;
        continue;
      }
      // The emulated sum is checked against the fast CPU objective and against its matrix
      // formulation, each within the same bound.
      EXPECT_NEAR(sums[p], fast, 2e-5 * kept) << "particle " << p;
      EXPECT_NEAR(sums[p], matrices, 2e-5 * kept) << "particle " << p;
    }
  }
}

}  // namespace
}  // namespace veldor::gpu
