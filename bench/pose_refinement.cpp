// The refinement of a found pose by robust least squares on the pixel error (pose/pose_refinement.h),
// on N correspondences of a generated realistic pair (512² pixels, class S, seed 1): reference pixels
// drawn in the field of view and found in the test image through the pair's true optics (lens
// distortion, and the retinal bulges and the eye's own ray bending that veldor's model lacks), with a
// pixel of noise on every test point and every tenth test point mismatched. The start is the true
// pose moved about as far as a swarm leaves it, within the last search stage's box about it.
//
// BM_RefinePose {N, lens}: refinePose with the lens known (0: the pair's own) or one lens of k1 and k2
// estimated for both cameras (1). BM_RefinePoseFromSeveralStarts {N}: the screened starts along the
// valley that a run refines from with many correspondences, lens estimated. Counters: the
// correspondences used and the median symmetric error before and after (pixels).

#include "pose/pose_parameters.h"
#include "pose/pose_refinement.h"
#include "pose/search_range.h"
#include "synth/eye_rays.h"
#include "synth/realistic_data_set.h"
#include "synth/synth_options.h"
#include "synth/synthetic_case.h"
#include "synth/synthetic_data_set.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {

using namespace veldor;

constexpr int kSide = 512;

// Returns the refinement problem of `n` correspondences of the pair (fewer when the test camera sees
// fewer of 4n drawn reference pixels), the lens estimated or known.
RefinementProblem problemOf(int n, bool estimateLens) {
  static const tools::SyntheticDataSet data = tools::generateDataSet(tools::realisticPairOptions("", kSide, 'S', 1));
  const tools::SyntheticView& view = data.views.front();
  const double rim = tools::fieldOfViewRadius(kSide);
  const cv::Mat candidates = testing::pixelsInDisc(4 * n, kSide / 2.0f, static_cast<float>(rim), 11);
  const tools::TruePairs pairs = tools::opticalCorrespondences(
      candidates, tools::posedCamera(data.camera, data.referencePose), tools::posedCamera(data.camera, view.pose, true),
      tools::eyeQuadric(data.referencePose), data.optics, rim);

  RefinementProblem problem;
  const int count = std::min(n, pairs.reference.rows);
  problem.referencePixels = pairs.reference.rowRange(0, count).clone();
  problem.testPixels = pairs.test.rowRange(0, count).clone();
  cv::RNG rng(5);
  for (int i = 0; i < count; ++i) {
    float* test = problem.testPixels.ptr<float>(i);
    if (i % 10 == 9) {
      test[0] = static_cast<float>(rng.uniform(kSide * 0.2, kSide * 0.8));
      test[1] = static_cast<float>(rng.uniform(kSide * 0.2, kSide * 0.8));
    } else {
      test[0] += static_cast<float>(rng.gaussian(1.0));
      test[1] += static_cast<float>(rng.gaussian(1.0));
    }
  }
  problem.referenceCamera = problem.testCamera = data.camera;

  // The last stage of a generated pair's configuration searches 0.2, 1°, 0.5 and 2° wide about the
  // swarm's pose.
  PoseParameters start = poseParameters(view.pose);
  const float offsets[kPoseDimensions] = {0.05f, -0.04f, 0.06f, 0.3f, -0.3f, 0.2f, 0.1f, -0.1f, 0.1f, 0.5f, -0.5f, 0.3f};
  const float halfWidths[4] = {0.1f, 0.5f, 0.25f, 1.0f};
  for (int d = 0; d < kPoseDimensions; ++d) {
    start[d] += offsets[d];
    problem.box[d] = makeSearchRangeBounds(start[d] - halfWidths[d / 3], start[d] + halfWidths[d / 3]);
  }
  problem.start = poseFromParameters(start, 0.25, 0.0f);
  problem.estimateDistortion = estimateLens;
  problem.lens = estimateLens ? PairLenses() : PairLenses(Lens{data.optics.k1, data.optics.k2});
  return problem;
}

void setCounters(benchmark::State& state, const RefinementResult& result) {
  state.counters["used"] = result.usedCorrespondences;
  state.counters["median_before_px"] = result.medianErrorBefore;
  state.counters["median_after_px"] = result.medianErrorAfter;
  state.counters["solved"] = result.solved ? 1 : 0;
}

void BM_RefinePose(benchmark::State& state) {
  const RefinementProblem problem = problemOf(static_cast<int>(state.range(0)), state.range(1) == 1);
  RefinementResult result;
  for (auto _ : state) {
    result = refinePose(problem);
    benchmark::DoNotOptimize(result.pose.translation.data);
  }
  setCounters(state, result);
}

void BM_RefinePoseFromSeveralStarts(benchmark::State& state) {
  const RefinementProblem problem = problemOf(static_cast<int>(state.range(0)), true);
  RefinementResult result;
  for (auto _ : state) {
    result = refinePoseFromSeveralStarts(problem, {3.0f}, true);
    benchmark::DoNotOptimize(result.pose.translation.data);
  }
  setCounters(state, result);
}

}  // namespace

BENCHMARK(BM_RefinePose)
    ->Args({40, 0})
    ->Args({40, 1})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RefinePoseFromSeveralStarts)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
