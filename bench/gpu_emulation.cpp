// Correspondence evaluations per second of the GPU objective's emulated device (the CUDA kernel
// bodies run on the CPU, one call per (particle, correspondence) with the pose rebuilt every time,
// then a segment sort and sum), beside the CPU objective on the same swarm: N = 300 correspondences,
// 2000 particles. The emulation is for checking, not for speed; this shows what it costs.

#include "gpu/stage_scorer.h"
#include "pose/objective.h"
#include "synth/reference_objective.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <vector>

namespace {

constexpr int kCorrespondences = 300;
constexpr int kParticles = 2000;
constexpr float kPercentage = 0.9f;

const veldor::testing::SwarmFixture& swarm() {
  static const veldor::testing::SwarmFixture fixture(kParticles, kCorrespondences, 5);
  return fixture;
}

void setRate(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kParticles} * kCorrespondences);
}

void BM_EmulatedDevice(benchmark::State& state) {
  const auto& s = swarm();
  veldor::gpu::StageScorer scorer(veldor::gpu::DeviceKind::Emulated);
  scorer.setRange(s.range);
  std::vector<float> sums(kParticles);
  for (auto _ : state) {
    scorer.score(s.positions.data(), kParticles, s.referencePoints.data(), s.testPoints.data(),
                 kCorrespondences, s.centre, kPercentage, sums.data());
    benchmark::DoNotOptimize(sums.data());
  }
  setRate(state);
}

void BM_CpuObjective(benchmark::State& state) {
  const auto& s = swarm();
  veldor::ObjectiveContext context;
  std::array<veldor::SearchRange, veldor::kPoseDimensions> box{};
  for (int d = 0; d < veldor::kPoseDimensions; ++d) {
    box[d].lowerBound = s.range[2 * d];
    box[d].upperBound = s.range[2 * d + 1];
  }
  context.ranges.push_back(box);
  veldor::CameraModel camera;
  camera.centre = (cv::Mat_<float>(1, 3) << s.centre[0], s.centre[1], s.centre[2]);
  camera.rotation = cv::Mat::zeros(1, 3, CV_32F);
  context.cameras.push_back(camera);
  veldor::ImageSet reference, test;
  reference.sensorPoints = cv::Mat(kCorrespondences, 4, CV_32F,
                                   const_cast<float*>(s.referencePoints.data())).clone();
  test.sensorPoints = cv::Mat(kCorrespondences, 4, CV_32F,
                              const_cast<float*>(s.testPoints.data())).clone();
  context.referenceImages.push_back(reference);
  context.testImages.push_back(test);
  context.options.keptFraction = kPercentage;
  veldor::prepareObjectiveContext(context);
  std::vector<veldor::Particle> particles(kParticles);
  for (int p = 0; p < kParticles; ++p) {
    for (int d = 0; d < veldor::kPoseDimensions; ++d) particles[p].position[d] = s.positions[veldor::kPoseDimensions * p + d];
  }
  std::vector<float> scores;
  for (auto _ : state) {
    veldor::scoreSwarmCpu(context, particles, 0, scores);
    benchmark::DoNotOptimize(scores.data());
  }
  setRate(state);
}

}  // namespace

BENCHMARK(BM_EmulatedDevice)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuObjective)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
