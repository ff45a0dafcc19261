#pragma once
// What the eye is expected to be before any correspondence is seen. Few correspondences leave the eye's
// shape nearly free: a fit to them alone slides along a flat valley of eyes until a wall of its box
// stops it, fitting the marking noise of the points rather than the eye. The prior adds, for each eye
// radius and rotation, a residual that grows with its distance from the expected value.

#include "pose/pose_parameters.h"

#include <ceres/ceres.h>

#include <array>

namespace veldor {

/// The expected eye: radii (mm), then rotations (degrees), each with its spread.
struct EyePrior {
  std::array<double, 6> centre{};  // eye radii about x, y, z, then eye rotations about x, y, z
  std::array<double, 6> spread{};  // one standard deviation of each; 0: that value has no prior
  double weight = 0.0;             // pixels: the residual of a value one spread away; 0: no prior
};

/// The prior's six residuals (pixels), weight × (value − centre) / spread for each eye radius and
/// rotation of the twelve pose values; 0 where the spread is 0.
class EyePriorCost : public ceres::SizedCostFunction<6, kPoseDimensions> {
 public:
  explicit EyePriorCost(const EyePrior& prior) : prior_(prior) {}

  bool Evaluate(const double* const* parameters, double* residuals, double** jacobians) const override;

 private:
  EyePrior prior_;
};

}  // namespace veldor
