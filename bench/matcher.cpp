// Descriptor matching rate (descriptor pairs/s = query rows × train rows per second) of the mutual
// ratio-test matcher, next to the library's brute-force 2-nearest-neighbour search on the same data.

#include "imaging/descriptor_matcher.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cmath>

#include <omp.h>

namespace {

// SIFT-like rows (non-negative, integer-valued, 128 wide); half of the query rows are noisy copies of
// train rows so that the reverse searches of real matching take place.
void makeDescriptors(int count, cv::Mat& query, cv::Mat& train) {
  cv::RNG rng(2024);
  auto siftRow = [&rng](float* row) {
    for (int c = 0; c < 128; ++c) row[c] = rng.uniform(0.0f, 1.0f) < 0.4f ? 0.0f : std::floor(rng.uniform(0.0f, 80.0f));
  };
  train.create(count, 128, CV_32F);
  query.create(count, 128, CV_32F);
  for (int i = 0; i < count; ++i) siftRow(train.ptr<float>(i));
  for (int i = 0; i < count; ++i) {
    float* row = query.ptr<float>(i);
    if (i % 2 == 0) {
      siftRow(row);
      continue;
    }
    const float* source = train.ptr<float>(rng.uniform(0, count));
    for (int c = 0; c < 128; ++c) row[c] = std::max(0.0f, source[c] + std::floor(rng.uniform(-6.0f, 7.0f)));
  }
}

// Argument 1 is the thread count for both this module (OpenMP) and the library; 0 keeps the defaults.
void setThreads(const benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  omp_set_num_threads(threads > 0 ? threads : omp_get_num_procs());
  cv::setNumThreads(threads > 0 ? threads : -1);
}

void setRate(benchmark::State& state, int count) {
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(count) * count, benchmark::Counter::kIsIterationInvariantRate);
}

// Our matcher on the generated rows divided by `divisor`.
void runMatcher(benchmark::State& state, float divisor) {
  const int count = static_cast<int>(state.range(0));
  cv::Mat query, train;
  makeDescriptors(count, query, train);
  if (divisor != 1.0f) {
    query /= divisor;
    train /= divisor;
  }
  setThreads(state);
  size_t matches = 0;
  for (auto _ : state) {
    const auto result = veldor::matchDescriptors(query, train, false, false);
    matches = result.size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  setRate(state, count);
}

void matchDescriptorsFast(benchmark::State& state) { runMatcher(state, 1.0f); }

// The same rows divided by 7, so that the components are not integers (as scaled SURF descriptors):
// the path without the small-integer shortcuts.
void matchFractionalDescriptors(benchmark::State& state) { runMatcher(state, 7.0f); }

void bfMatcherKnn2(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  cv::Mat query, train;
  makeDescriptors(count, query, train);
  setThreads(state);
  cv::BFMatcher matcher(cv::NORM_L2);
  for (auto _ : state) {
    std::vector<std::vector<cv::DMatch>> result;
    matcher.knnMatch(query, train, result, 2);
    benchmark::DoNotOptimize(result.data());
  }
  setRate(state, count);
}

void matchDescriptorsPlain(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  cv::Mat query, train;
  makeDescriptors(count, query, train);
  setThreads(state);
  for (auto _ : state) {
    const auto result = veldor::matchDescriptorsSequential(query, train, false, false);
    benchmark::DoNotOptimize(result.data());
  }
  setRate(state, count);
}

}  // namespace

// {rows, threads}: all cores, and one thread on each side for a comparison that other load on the
// machine disturbs less.
BENCHMARK(matchDescriptorsFast)->Args({5000, 0})->Args({5000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(matchFractionalDescriptors)->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(bfMatcherKnn2)->Args({5000, 0})->Args({5000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(matchDescriptorsPlain)->Args({5000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
