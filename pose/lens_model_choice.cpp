/*
 * Decides for one registration whether a lens per camera beats one shared lens. It scores the
 * shared solution, refines once with a lens per camera starting from there, and compares both
 * robust costs, taken at the same scale, against a threshold.
 */
#include "pose/lens_model_choice.h"

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

constexpr double kMinimumScale = 0.5;  // pixels, as the refinement's

}  // namespace

LensModelChoice chooseLensModel(const RefinementProblem& problem, const EyePose& pose, const Lens& shared) {
  LensModelChoice choice;
  RefinementProblem perCamera = problem;
  perCamera.start = pose;
  perCamera.lens = PairLenses(shared);
  perCamera.lensPerCamera = true;
  // A known lens stays the reference camera's; only the test camera's own is then estimated.
  perCamera.referenceLensKnown = !problem.estimateDistortion;
  perCamera.estimateDistortion = true;
  choice.extraCoefficients = estimatedLensCoefficients(perCamera) - estimatedLensCoefficients(problem);

  const std::vector<double> errors = reprojectionErrors(problem, pose, PairLenses(shared));
  int mapped = 0;
  for (double error : errors) mapped += std::isfinite(error) ? 1 : 0;
  const double median = medianOfFinite(errors);
  // With no finite error there is no loss scale, so the choice is returned with lensPerCamera
  // false.
  if (mapped == 0 || !std::isfinite(median)) return choice;
  choice.scale = std::max(kMinimumScale, 1.4826 * median);
  choice.sharedCost = robustCost(problem, pose, PairLenses(shared), choice.scale);
  // For example, two extra coefficients and 100 mapped correspondences give 0.5 × 2 × ln 100 ≈
  // 4.6.
  choice.threshold = 0.5 * choice.extraCoefficients * std::log(static_cast<double>(mapped));

  choice.perCamera = refinePose(perCamera);
  if (!choice.perCamera.solved) return choice;
  choice.perCameraCost = robustCost(problem, choice.perCamera.pose, choice.perCamera.lens, choice.scale);
  choice.lensPerCamera = choice.sharedCost - choice.perCameraCost > choice.threshold;
  return choice;
}

}  // namespace veldor
