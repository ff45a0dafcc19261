#pragma once
// The pose terms of the solver's current point, built once per evaluation for every correspondence
// instead of once in each residual: the eye's quadric and the camera's rotation are the same for all
// of them, and building them with derivatives costs about as much as a correspondence's own geometry.

#include "pose/eye_reprojection.h"
#include "pose/pose_parameters.h"

#include <ceres/ceres.h>

#include <optional>

namespace veldor {

/// Derivative numbers of the refinement: the twelve pose values, then the lens coefficient.
using RefinementJet = ceres::Jet<double, kPoseDimensions + 1>;

/// Holds the pose terms at the twelve values in `pose` (the solver's own parameter block, which the
/// solver updates before every evaluation), plain and with the derivatives an automatic-differentiation
/// residual would seed: pose value d carries derivative d.
class SharedPoseTerms : public ceres::EvaluationCallback {
 public:
  SharedPoseTerms(const double* pose, const PinholeTerms& test) : pose_(pose), test_(test) {}

  void PrepareForEvaluation(bool evaluateJacobians, bool /*newEvaluationPoint*/) override {
    plain_.emplace(pose_, test_);
    if (evaluateJacobians) {
      RefinementJet values[kPoseDimensions];
      for (int d = 0; d < kPoseDimensions; ++d) values[d] = RefinementJet(pose_[d], d);
      withDerivatives_.emplace(values, test_);
    }
  }

  /// Returns the terms at the current point, for plain evaluation or with derivatives.
  const PoseTerms<double>& at(double) const { return *plain_; }
  const PoseTerms<RefinementJet>& at(const RefinementJet&) const { return *withDerivatives_; }

 private:
  const double* pose_;
  PinholeTerms test_;
  std::optional<PoseTerms<double>> plain_;
  std::optional<PoseTerms<RefinementJet>> withDerivatives_;
};

/// A correspondence's symmetric reprojection residual that reads the pose terms from SharedPoseTerms;
/// its pose argument is the solver's block those terms were built from.
struct SharedTermsReprojection {
  SymmetricReprojection correspondence;
  const SharedPoseTerms* shared;

  template <typename T>
  bool operator()(const T* /*pose*/, const T* k1, T* residual) const {
    return correspondence.residuals(shared->at(T{}), *k1, residual);
  }
};

}  // namespace veldor
