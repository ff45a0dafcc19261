// Every backend that scores a swarm gives the trimmed sums of a plain double-precision objective: the
// CPU objective (fast and in its matrix formulation), the emulated device, and the CUDA device on a
// machine that has one. One body, run for each backend, within that backend's named tolerance.
#include "gpu/device_query.h"
#include "gpu/stage_scorer.h"
#include "pose/objective.h"
#include "pose/objective_reference.h"
#include "synth/reference_objective.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace veldor::gpu {
namespace {

using veldor::testing::SwarmFixture;

enum class Backend { CpuObjective, CpuMatrices, EmulatedDevice, CudaDevice };

std::string backendName(Backend backend) {
  switch (backend) {
    case Backend::CpuObjective: return "CpuObjective";
    case Backend::CpuMatrices: return "CpuMatrices";
    case Backend::EmulatedDevice: return "EmulatedDevice";
    case Backend::CudaDevice: return "CudaDevice";
  }
  return "";
}

void PrintTo(Backend backend, std::ostream* out) { *out << backendName(backend); }

// Single-precision distances of eye-sized points differ from double precision by at most this much
// per kept distance; the CUDA device's fast intrinsics (sine, cosine, reciprocal square root) by more.
constexpr double kSinglePrecisionTolerancePerKeptDistance = 2e-5;
constexpr double kFastIntrinsicsTolerancePerKeptDistance = 1e-4;

double tolerancePerKeptDistance(Backend backend) {
  return backend == Backend::CudaDevice ? kFastIntrinsicsTolerancePerKeptDistance
                                        : kSinglePrecisionTolerancePerKeptDistance;
}

// The swarm as the CPU objective sees it: its box, a camera at its centre and its sensor points.
ObjectiveContext contextFor(const SwarmFixture& swarm, float keptFraction) {
  ObjectiveContext context;
  PoseBox box{};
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
  reference.sensorPoints = cv::Mat(swarm.nPoints, 4, CV_32F, const_cast<float*>(swarm.referencePoints.data())).clone();
  test.sensorPoints = cv::Mat(swarm.nPoints, 4, CV_32F, const_cast<float*>(swarm.testPoints.data())).clone();
  test.image = cv::Mat::zeros(64, 64, CV_8UC3);
  context.referenceImages.push_back(reference);
  context.testImages.push_back(test);
  context.options.keptFraction = keptFraction;
  return context;
}

// Each particle's trimmed sum (not normalised) on `backend`.
std::vector<float> trimmedSums(Backend backend, const SwarmFixture& swarm, float keptFraction) {
  std::vector<float> sums(swarm.nParticles);
  if (backend == Backend::CpuObjective || backend == Backend::CpuMatrices) {
    const ObjectiveContext context = contextFor(swarm, keptFraction);
    for (int p = 0; p < swarm.nParticles; ++p) {
      const float* position = &swarm.positions[kPoseDimensions * p];
      sums[p] = backend == Backend::CpuObjective ? evaluateParticle(context, position, 0)
                                                 : evaluateParticleReference(context, position, 0);
    }
    return sums;
  }
  StageScorer scorer(backend == Backend::CudaDevice ? DeviceKind::Cuda : DeviceKind::Emulated);
  scorer.setRange(swarm.range);
  scorer.score(swarm.positions.data(), swarm.nParticles, swarm.referencePoints.data(), swarm.testPoints.data(),
               swarm.nPoints, swarm.centre, keptFraction, sums.data());
  return sums;
}

class BackendAgreement : public ::testing::TestWithParam<Backend> {};

TEST_P(BackendAgreement, TrimmedSumsMatchTheDoublePrecisionObjective) {
  const Backend backend = GetParam();
  if (backend == Backend::CudaDevice && !probeCudaDevices().usableDeviceFound) {
    GTEST_SKIP() << "no usable CUDA device on this machine";
  }
  for (const bool withMiss : {false, true}) {
    // 37 × 50 values: not a multiple of the device's block size.
    SwarmFixture swarm(37, 50, withMiss ? 11 : 7);
    // One ray that misses the eye: its NaN distance lies beyond the kept count below 1, within it at 1.
    if (withMiss) swarm.makeMiss(5);
    for (const float keptFraction : {1.0f, 0.9f, 0.75f, 0.6f, 0.5f, 0.02f}) {
      SCOPED_TRACE(std::string(withMiss ? "a missing ray, " : "") + "kept fraction " + std::to_string(keptFraction));
      const int kept = keptCount(swarm.nPoints, keptFraction);
      const std::vector<float> sums = trimmedSums(backend, swarm, keptFraction);
      for (int p = 0; p < swarm.nParticles; ++p) {
        const double expected = swarm.referenceSum(p, kept);
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(sums[p])) << "particle " << p;
          continue;
        }
        ASSERT_FALSE(withMiss && keptFraction == 1.0f) << "the missing ray must poison the full sum";
        EXPECT_NEAR(sums[p], expected, tolerancePerKeptDistance(backend) * kept + 1e-6) << "particle " << p;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, BackendAgreement,
                         ::testing::Values(Backend::CpuObjective, Backend::CpuMatrices, Backend::EmulatedDevice,
                                           Backend::CudaDevice),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

}  // namespace
}  // namespace veldor::gpu
