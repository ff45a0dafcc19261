/*
 * Evaluates the eye prior's six residuals and their Jacobian for Ceres.
 */
#include "pose/eye_prior.h"

#include <algorithm>

namespace veldor {

bool EyePriorCost::Evaluate(const double* const* parameters, double* residuals, double** jacobians) const {
  const double* pose = parameters[0];
  double* jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
  if (jacobian != nullptr) std::fill(jacobian, jacobian + 6 * kPoseDimensions, 0.0);
  for (int i = 0; i < 6; ++i) {
    // A zero spread gives slope 0, so that value adds neither residual nor gradient; e.g. weight 2
    // and spread 0.5 give slope 4.
    const double slope = prior_.spread[i] > 0.0 ? prior_.weight / prior_.spread[i] : 0.0;
    residuals[i] = slope * (pose[6 + i] - prior_.centre[i]);
    if (jacobian != nullptr) jacobian[i * kPoseDimensions + 6 + i] = slope;
  }
  return true;
}

}  // namespace veldor
