#pragma once
// The reprojection residuals of all correspondences evaluated together, once per point the solver
// tries: the pose's quadric and rotation are built once for all of them (with derivatives that cost
// about as much as a correspondence's own geometry), and the correspondences are evaluated side by
// side on the machine's threads, each into its own slot, so the values do not depend on the threads.
// The solver's residual blocks then read their slot.

#include "pose/eye_reprojection.h"
#include "pose/pose_parameters.h"

#include <ceres/ceres.h>

#include <vector>

namespace veldor {

/// The lens coefficients the refinement may estimate: k1 and k2.
constexpr int kLensDimensions = 2;

/// Derivative numbers of the refinement: the twelve pose values, then the lens coefficients.
using RefinementJet = ceres::Jet<double, kPoseDimensions + kLensDimensions>;

/// Holds the residuals (and, when the solver asks for them, their derivatives) of every correspondence
/// at the pose and lens in the solver's own parameter blocks `pose` (twelve values) and `lens` (k1, k2),
/// which the solver updates before each evaluation.
class SharedEvaluation : public ceres::EvaluationCallback {
 public:
  /// `correspondences` must outlive the evaluation.
  SharedEvaluation(const std::vector<SymmetricReprojection>& correspondences, const double* pose, const double* lens);

  void PrepareForEvaluation(bool evaluateJacobians, bool newEvaluationPoint) override;

  /// Returns false where correspondence i cannot be evaluated at the current point; otherwise writes its
  /// four residuals (pixels) and, where the pointers are not null, their derivatives with respect to the
  /// twelve pose values (row-major 4 x 12) and to k1, k2 (row-major 4 x 2).
  bool read(int i, double* residuals, double* poseJacobian, double* lensJacobian) const;

  int size() const { return static_cast<int>(correspondences_.size()); }

 private:
  const std::vector<SymmetricReprojection>& correspondences_;
  const double* pose_;
  const double* lens_;
  bool withDerivatives_ = false;
  std::vector<double> residuals_;    // 4 per correspondence
  std::vector<double> derivatives_;  // 4 x 14 per correspondence, row-major
  std::vector<char> valid_;
};

/// The residual block of correspondence i: it reads what SharedEvaluation computed at the same point.
class SharedReprojection : public ceres::SizedCostFunction<4, kPoseDimensions, kLensDimensions> {
 public:
  SharedReprojection(const SharedEvaluation& shared, int i) : shared_(shared), i_(i) {}

  bool Evaluate(const double* const* /*parameters*/, double* residuals, double** jacobians) const override {
    return shared_.read(i_, residuals, jacobians ? jacobians[0] : nullptr, jacobians ? jacobians[1] : nullptr);
  }

 private:
  const SharedEvaluation& shared_;
  int i_;
};

}  // namespace veldor
