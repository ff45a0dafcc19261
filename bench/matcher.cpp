// Descriptor matching rate (descriptor pairs/s = query rows × train rows per second) of the mutual
// ratio-test matcher, next to the library's brute-force 2-nearest-neighbour search on the same data.

#include "imaging/descriptor_matcher.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <algorithm>
#include <cmath>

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

void setRate(benchmark::State& state, int count) {
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(count) * count, benchmark::Counter::kIsIterationInvariantRate);
}

void matchDescriptorsFast(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  cv::Mat query, train;
  makeDescriptors(count, query, train);
  size_t matches = 0;
  for (auto _ : state) {
    const auto result = veldor::matchDescriptors(query, train, false, false);
    matches = result.size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  setRate(state, count);
}

void bfMatcherKnn2(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  cv::Mat query, train;
  makeDescriptors(count, query, train);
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
  for (auto _ : state) {
    const auto result = veldor::matchDescriptorsSequential(query, train, false, false);
    benchmark::DoNotOptimize(result.data());
  }
  setRate(state, count);
}

}  // namespace

BENCHMARK(matchDescriptorsFast)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(bfMatcherKnn2)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(matchDescriptorsPlain)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
