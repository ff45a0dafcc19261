#pragma once
// The solver's guard that keeps an estimated lens one-to-one over the field of view: where the slope
// of the observed over the pinhole radius falls towards zero, the lens would map two pixels to one.

#include "geometry/lens_distortion.h"

#include <ceres/ceres.h>

namespace veldor {

/// Radii at which the guard holds the lens, and the least slope it keeps there.
constexpr int kFoldSamples = 16;
constexpr double kLeastSlope = 0.1;

/// Returns the pinhole radius (half widths) up to which the guard holds a lens started at `start`: a
/// tenth beyond the one that lens shows at the rim of a field of view `fieldRadius` half widths wide.
double foldGuardReach(const Lens& start, double fieldRadius);

/// Residuals over the lens block (k1, k2): at radii r from reach/16 to the reach, the slope
/// 1 + 3·k1·r² + 5·k2·r⁴ that falls below kLeastSlope costs 1e4 per unit it lacks. A lens that keeps
/// its slope costs nothing, so the guard never moves a lens that does not fold.
class LensFoldGuard : public ceres::SizedCostFunction<kFoldSamples, 2> {
 public:
  explicit LensFoldGuard(double reach) : reach_(reach) {}

  bool Evaluate(const double* const* parameters, double* residuals, double** jacobians) const override;

 private:
  double reach_;
};

}  // namespace veldor
