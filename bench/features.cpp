// veldor's own SIFT (imaging/sift.h) and SURF (imaging/surf.h) on a generated fundus photograph: the
// reference image of a realistic large-overlap pair (lens distortion, the visit's illumination,
// lesions, noise), sharpened as a run sharpens it, searched within its field of view. Detection alone,
// detection with description, and description alone of the detected keypoints, each with the settings
// a run uses (SIFT contrast threshold 0.013; SURF Hessian threshold 40, 4 octaves of 2 layers,
// described with the usual settings). Arguments {side, threads}: images of 512² and 1024² pixels (the
// keypoints counter tells how many), all cores (0) and one thread (1, a comparison that other load on
// the machine disturbs less).

#include "imaging/keypoints.h"
#include "imaging/sift.h"
#include "imaging/surf.h"
#include "synth/synth_options.h"
#include "synth/synthetic_data_set.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <map>
#include <vector>

#include <omp.h>

namespace {

using namespace veldor;

// A sharpened generated photograph and its field-of-view mask.
struct FundusImage {
  cv::Mat image;  // CV_8UC3
  cv::Mat mask;   // CV_8UC1, 255 in the field of view
};

// Returns the sharpened reference image of the realistic pair of `side` x `side` pixels (seed 1),
// generated at the first call for that side.
const FundusImage& fundusImage(int side) {
  static std::map<int, FundusImage> images;
  auto found = images.find(side);
  if (found == images.end()) {
    const tools::SyntheticDataSet data = tools::generateDataSet(tools::realisticPairOptions("", side, 'S', 1));
    found = images.emplace(side, FundusImage{sharpenImage(data.referenceImage), data.mask}).first;
  }
  return found->second;
}

// Argument 1 is the thread count for both veldor's loops (OpenMP) and the library's; 0 keeps every core.
void setThreads(const benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  cv::setNumThreads(threads > 0 ? threads : -1);
}

void setCounters(benchmark::State& state, std::size_t keypoints) {
  state.counters["keypoints"] = static_cast<double>(keypoints);
  state.counters["threads"] = omp_get_max_threads();
}

// SIFT detection, with description or without.
void runSiftDetection(benchmark::State& state, bool describe) {
  const FundusImage& fundus = fundusImage(static_cast<int>(state.range(0)));
  setThreads(state);
  std::size_t keypoints = 0;
  for (auto _ : state) {
    const SiftFeatures features = detectSift(fundus.image, fundus.mask, SiftSettings{}, describe);
    keypoints = features.keypoints.size();
    benchmark::DoNotOptimize(features.descriptors.data);
  }
  setCounters(state, keypoints);
}

void BM_SiftDetect(benchmark::State& state) { runSiftDetection(state, false); }

void BM_SiftDetectAndDescribe(benchmark::State& state) { runSiftDetection(state, true); }

void BM_SiftDescribe(benchmark::State& state) {
  const FundusImage& fundus = fundusImage(static_cast<int>(state.range(0)));
  setThreads(state);
  const std::vector<cv::KeyPoint> keypoints = detectSift(fundus.image, fundus.mask, SiftSettings{}, false).keypoints;
  for (auto _ : state) {
    const cv::Mat descriptors = describeSift(fundus.image, keypoints, SiftSettings{});
    benchmark::DoNotOptimize(descriptors.data);
  }
  setCounters(state, keypoints.size());
}

// The detector's settings of a run (imaging/keypoints.cpp): Hessian threshold 40, 4 octaves of 2
// layers, extended, oriented.
const SurfParameters kRunSurfDetector{40.0, 4, 2, true, false};

void BM_SurfDetect(benchmark::State& state) {
  const FundusImage& fundus = fundusImage(static_cast<int>(state.range(0)));
  setThreads(state);
  std::size_t keypoints = 0;
  for (auto _ : state) {
    const std::vector<cv::KeyPoint> found = detectSurf(fundus.image, fundus.mask, kRunSurfDetector);
    keypoints = found.size();
    benchmark::DoNotOptimize(keypoints);
  }
  setCounters(state, keypoints);
}

// Describing the detected keypoints; each round describes a fresh copy, since the describer drops
// keypoints whose window leaves the image.
void BM_SurfDescribe(benchmark::State& state) {
  const FundusImage& fundus = fundusImage(static_cast<int>(state.range(0)));
  setThreads(state);
  const std::vector<cv::KeyPoint> detected = detectSurf(fundus.image, fundus.mask, kRunSurfDetector);
  for (auto _ : state) {
    std::vector<cv::KeyPoint> keypoints = detected;
    const cv::Mat descriptors = describeSurf(fundus.image, keypoints, SurfParameters{});
    benchmark::DoNotOptimize(descriptors.data);
  }
  setCounters(state, detected.size());
}

// The whole SURF path of a run: detection and description (obtainKeypoints with SURF).
void BM_SurfDetectAndDescribe(benchmark::State& state) {
  const FundusImage& fundus = fundusImage(static_cast<int>(state.range(0)));
  setThreads(state);
  std::size_t keypoints = 0;
  for (auto _ : state) {
    const Keypoints features = obtainKeypoints(fundus.image, fundus.mask, true);
    keypoints = features.keypoints.size();
    benchmark::DoNotOptimize(features.descriptors.data);
  }
  setCounters(state, keypoints);
}

void sizesAndThreads(benchmark::internal::Benchmark* b) {
  b->Args({512, 0})->Args({512, 1})->Args({1024, 0})->Args({1024, 1});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SiftDetect)->Apply(sizesAndThreads);
BENCHMARK(BM_SiftDetectAndDescribe)->Apply(sizesAndThreads);
BENCHMARK(BM_SiftDescribe)->Apply(sizesAndThreads);
BENCHMARK(BM_SurfDetect)->Apply(sizesAndThreads);
BENCHMARK(BM_SurfDescribe)->Apply(sizesAndThreads);
BENCHMARK(BM_SurfDetectAndDescribe)->Apply(sizesAndThreads);

BENCHMARK_MAIN();
