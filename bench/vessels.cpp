// Vessel segmentation at full fundus resolution (2912 x 2912): the whole segmentVessels; the
// vesselness of its eight scales in single precision (thresholded, as the segmentation uses it) next
// to the double-precision filter; the Hessian of the largest scale by separable passes and by the
// plain 2-D correlation; the band-wise cleaning next to the library's erosions and dilations; and the
// thinning with bifurcation scan next to the library's Zhang–Suen thinning.

#include "imaging/bifurcations.h"
#include "imaging/binary_morphology.h"
#include "imaging/float_vesselness.h"
#include "imaging/hessian.h"
#include "imaging/image_loading.h"
#include "imaging/vessel_segmentation.h"
#include "imaging/vesselness.h"
#include "synth/library_morphology.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// Benchmark images are square fundus frames of this side length: 8,479,744 pixels, which
// reportPixels uses for its rate.
constexpr int kSize = 2912;

// Draws one vessel from start in direction angle, bending randomly, and now and then a thinner branch.
void drawVessel(cv::Mat& image, cv::RNG& rng, cv::Point2d start, double angle, double width, int depth) {
  // Walks the vessel in 25-pixel segments. The loop ends after 40 to 69 segments, or earlier once
  // the width falls below 2.
  cv::Point2d p = start;
  const int steps = 40 + rng.uniform(0, 30);
  for (int k = 0; k < steps && width >= 2.0; ++k) {
    // The heading drifts by a normal step of standard deviation 0.15 rad per segment, so vessels
    // curve rather than run straight.
    angle += rng.gaussian(0.15);
    const cv::Point2d next = p + cv::Point2d(std::cos(angle), std::sin(angle)) * 25.0;
    // Scaling the disc colour by 0.55 to 0.65 draws each segment darker than the background, with
    // slight variation.
    const double shade = 0.55 + 0.1 * rng.uniform(0.0, 1.0);
    cv::line(image, p, next, cv::Scalar(45 * shade, 110 * shade, 205 * shade), static_cast<int>(width), cv::LINE_AA);
    p = next;
    // Width shrinks 1.5 % per segment. Example: 18 px falls to about 9.8 px after 40 segments.
    width *= 0.985;
    // A branch forks with chance 0.06 per segment, at ±0.7 rad and 70 % of the current width.
    // Nesting stops at depth 4.
    if (depth < 4 && rng.uniform(0.0, 1.0) < 0.06) {
      drawVessel(image, rng, p, angle + (rng.uniform(0, 2) ? 0.7 : -0.7), width * 0.7, depth + 1);
    }
  }
}

// An orange disc on black, a brighter optic disc, darker branching vessels, uneven light and noise.
cv::Mat fundusLikeImage() {
  // The fixed seed draws the same image on every run, so timings from different runs measure the
  // same input.
  cv::RNG rng(2912);
  cv::Mat image = cv::Mat::zeros(kSize, kSize, CV_8UC3);
  const cv::Point centre(kSize / 2, kSize / 2);
  cv::circle(image, centre, kSize * 46 / 100, cv::Scalar(45, 110, 205), -1, cv::LINE_AA);
  const cv::Point opticDisc(kSize * 62 / 100, kSize / 2);
  cv::circle(image, opticDisc, 180, cv::Scalar(120, 190, 245), -1, cv::LINE_AA);
  for (int k = 0; k < 10; ++k) {
    const double angle = 2.0 * CV_PI * k / 10.0 + rng.gaussian(0.1);
    drawVessel(image, rng, opticDisc, angle, 18.0 + rng.uniform(0.0, 6.0), 0);
  }
  // Lighting factor 0.8 + 0.2 cos(...) spans 0.6 to 1.0, varying slowly along a diagonal across
  // the frame.
  cv::Mat light(kSize, kSize, CV_32F);
  for (int i = 0; i < kSize; ++i) {
    for (int j = 0; j < kSize; ++j) light.at<float>(i, j) = 0.8f + 0.2f * std::cos((i + 0.5f * j) / 900.0f);
  }
  cv::Mat lit;
  cv::Mat lightColour;
  // The one-channel light map is copied into three channels so it can scale the colour image
  // element-wise.
  cv::merge(std::vector<cv::Mat>(3, light), lightColour);
  image.convertTo(lit, CV_32FC3);
  lit = lit.mul(lightColour);
  cv::Mat noise(image.size(), CV_32FC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
  // Gaussian noise with standard deviation 4 is added in floating point, before conversion back to
  // 8 bits saturates at 0 and 255.
  lit += noise;
  cv::Mat disc = cv::Mat::zeros(image.size(), CV_8U);
  cv::circle(disc, centre, kSize * 46 / 100, cv::Scalar(255), -1);
  cv::Mat out = cv::Mat::zeros(image.size(), CV_8UC3);
  lit.convertTo(image, CV_8UC3);
  // Copying through the disc mask keeps only pixels inside the eye disc. Lighting and noise
  // outside it are discarded and the background stays black.
  image.copyTo(out, disc);
  return out;
}

const cv::Mat& benchImage() {
  // Built once on first use and shared by every benchmark.
  static const cv::Mat image = fundusLikeImage();
  return image;
}

const cv::Mat& benchMask() {
  // The mask comes from the same shared image, so every benchmark uses one image and mask pair.
  static const cv::Mat mask = veldor::buildDefaultMask(benchImage());
  return mask;
}

void reportPixels(benchmark::State& state) {
  // An iteration-invariant rate multiplies the per-iteration megapixels by the iteration count and
  // divides by the time, giving megapixels per second.
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kSize) * kSize * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SegmentVessels(benchmark::State& state) {
  const cv::Mat& image = benchImage();
  const cv::Mat& mask = benchMask();
  int vesselPixels = 0;
  for (auto _ : state) {
    const cv::Mat map = veldor::segmentVessels(image, mask);
    // Counting the map's pixels uses the result, and the last iteration's count is reported as a
    // counter.
    vesselPixels = cv::countNonZero(map);
  }
  state.counters["vessel_pixels"] = vesselPixels;
  reportPixels(state);
}
BENCHMARK(BM_SegmentVessels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThresholdedVesselnessFloat(benchmark::State& state) {
  cv::Mat green;
  cv::extractChannel(benchImage(), green, 1);
  for (auto _ : state) {
    // The float filter takes the 8-bit green channel and the mask directly. The double filter
    // below takes the green channel scaled to 0..1.
    benchmark::DoNotOptimize(veldor::thresholdedVesselness(green, benchMask(), veldor::VesselnessOptions{}).data);
  }
  reportPixels(state);
}
BENCHMARK(BM_ThresholdedVesselnessFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VesselnessDouble(benchmark::State& state) {
  cv::Mat green;
  cv::extractChannel(benchImage(), green, 1);
  cv::Mat intensity;
  green.convertTo(intensity, CV_64F, 1.0 / 255.0);
  for (auto _ : state) benchmark::DoNotOptimize(veldor::frangiVesselness(intensity, veldor::VesselnessOptions{}).data);
  reportPixels(state);
}
BENCHMARK(BM_VesselnessDouble)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

cv::Mat greenAsDouble() {
  cv::Mat green;
  cv::extractChannel(benchImage(), green, 1);
  cv::Mat intensity;
  green.convertTo(intensity, CV_64F, 1.0 / 255.0);
  return intensity;
}

// The separable and 2-D Hessian benchmarks use the same double input at sigma 8, so their times
// compare directly.
void BM_HessianSigma8Separable(benchmark::State& state) {
  const cv::Mat src = greenAsDouble();
  for (auto _ : state) benchmark::DoNotOptimize(veldor::hessianAtScale(src, 8.0f).duu.data);
  reportPixels(state);
}
BENCHMARK(BM_HessianSigma8Separable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HessianSigma8TwoDimensional(benchmark::State& state) {
  const cv::Mat src = greenAsDouble();
  for (auto _ : state) benchmark::DoNotOptimize(veldor::hessianAtScale2D(src, 8.0f).duu.data);
  reportPixels(state);
}
BENCHMARK(BM_HessianSigma8TwoDimensional)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// One step list feeds both cleaning benchmarks, so the band-wise and library morphology run
// exactly the same sequence.
const std::vector<veldor::MorphologyStep> kCleaning = {
    {false, 1}, {true, 1}, {true, 1}, {false, 2}, {true, 1}, {true, 1},
    {false, 3}, {true, 2}, {true, 3}, {false, 4}, {true, 3}};

const cv::Mat& benchThresholded() {
  // The thresholded map is computed once and then reused by both cleaning benchmarks.
  static const cv::Mat map = [] {
    cv::Mat green;
    cv::extractChannel(benchImage(), green, 1);
    return veldor::thresholdedVesselness(green, benchMask(), veldor::VesselnessOptions{});
  }();
  return map;
}

void BM_VesselCleaning(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(veldor::applyMorphology(benchThresholded(), kCleaning).data);
  reportPixels(state);
}
BENCHMARK(BM_VesselCleaning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LibraryVesselCleaning(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(veldor::testing::libraryMorphology(benchThresholded(), kCleaning).data);
  reportPixels(state);
}
BENCHMARK(BM_LibraryVesselCleaning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

const cv::Mat& benchVesselMap() {
  static const cv::Mat map = veldor::segmentVessels(benchImage(), benchMask());
  return map;
}

void BM_FindBifurcations(benchmark::State& state) {
  std::size_t points = 0;
  for (auto _ : state) {
    // Each iteration gets a fresh copy of the map, made with timing paused. Only the scan is
    // timed, and any change the call makes to its argument cannot carry into the next iteration.
    state.PauseTiming();
    cv::Mat map = benchVesselMap().clone();
    state.ResumeTiming();
    points = veldor::findBifurcations(map).size();
  }
  state.counters["bifurcations"] = static_cast<double>(points);
  reportPixels(state);
}
BENCHMARK(BM_FindBifurcations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LibraryZhangSuenThinning(benchmark::State& state) {
  for (auto _ : state) {
    cv::Mat skeleton;
    // Thins the same shared map, so this time sits next to the thinning and bifurcation scan
    // above.
    cv::ximgproc::thinning(benchVesselMap(), skeleton, cv::ximgproc::THINNING_ZHANGSUEN);
    benchmark::DoNotOptimize(skeleton.data);
  }
  reportPixels(state);
}
BENCHMARK(BM_LibraryZhangSuenThinning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
