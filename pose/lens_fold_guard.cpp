/*
 * Penalises any two-coefficient lens whose radial slope falls below kLeastSlope, checked at evenly
 * spaced radii out to a reach fixed once from the start lens; foldGuardReach computes that reach
 * and LensFoldGuard::Evaluate supplies the residuals and Jacobians.
 */
#include "pose/lens_fold_guard.h"

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

constexpr double kFoldWeight = 1e4;  // pixels of residual per unit of slope below kLeastSlope

}  // namespace

double foldGuardReach(const Lens& start, double fieldRadius) {
  const double factor = undistortionFactor(start.k1, start.k2, fieldRadius * fieldRadius);
  // A non-finite or non-positive factor falls back to the field radius itself; for example, factor
  // 1.2 at radius 1 gives 1.1 × 1.2 = 1.32.
  const double pinhole = std::isfinite(factor) && factor > 0.0 ? factor * fieldRadius : fieldRadius;
  return 1.1 * std::max(fieldRadius, pinhole);
}

bool LensFoldGuard::Evaluate(const double* const* parameters, double* residuals, double** jacobians) const {
  const double k1 = parameters[0][0], k2 = parameters[0][1];
  for (int j = 0; j < kFoldSamples; ++j) {
    const double r = reach_ * (j + 1) / kFoldSamples;
    const double u = r * r;
    const double lacking = kLeastSlope - (1.0 + 3.0 * k1 * u + 5.0 * k2 * u * u);
    const bool active = lacking > 0.0;
    residuals[j] = active ? kFoldWeight * lacking : 0.0;
    if (jacobians && jacobians[0]) {
      jacobians[0][2 * j] = active ? -kFoldWeight * 3.0 * u : 0.0;
      jacobians[0][2 * j + 1] = active ? -kFoldWeight * 5.0 * u * u : 0.0;
    }
  }
  return true;
}

}  // namespace veldor
