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

/// The coefficients of one camera's lens the refinement may estimate: k1 and k2.
constexpr int kLensDimensions = 2;

/// Holds the residuals (and, when the solver asks for them, their derivatives) of every correspondence
/// at the pose and lenses in the solver's own parameter blocks `pose` (twelve values), `lens` (k1, k2:
/// the reference camera's, and the test camera's too when `testLens` is null) and `testLens` (the test
/// camera's own k1, k2), which the solver updates before each evaluation.
class SharedEvaluation : public ceres::EvaluationCallback {
 public:
  /// `correspondences` must outlive the evaluation.
  SharedEvaluation(const std::vector<SymmetricReprojection>& correspondences, const double* pose, const double* lens,
                   const double* testLens = nullptr);

  void PrepareForEvaluation(bool evaluateJacobians, bool newEvaluationPoint) override;

  /// Returns false where correspondence i cannot be evaluated at the current point; otherwise writes its
  /// four residuals (pixels) and, where the pointers are not null, their derivatives with respect to the
  /// twelve pose values (row-major 4 x 12), to `lens` and to `testLens` (row-major 4 x 2 each).
  bool read(int i, double* residuals, double* poseJacobian, double* lensJacobian,
            double* testLensJacobian = nullptr) const;

  int size() const { return static_cast<int>(correspondences_.size()); }

  /// Whether the test camera has a lens block of its own.
  bool lensPerCamera() const { return testLens_ != nullptr; }

 private:
  template <typename Jet>
  void evaluateWithDerivatives(int threads, int chunk);

  const std::vector<SymmetricReprojection>& correspondences_;
  const double* pose_;
  const double* lens_;
  const double* testLens_;
  int unknowns_;  // pose values and lens coefficients carrying derivatives
  bool withDerivatives_ = false;
  std::vector<double> residuals_;    // 4 per correspondence
  std::vector<double> derivatives_;  // 4 x unknowns_ per correspondence, row-major
  std::vector<char> valid_;
};

/// The residual block of correspondence i over (pose, lens), or (pose, lens, testLens) with a lens per
/// camera: it reads what SharedEvaluation computed at the same point.
class SharedReprojection : public ceres::CostFunction {
 public:
  SharedReprojection(const SharedEvaluation& shared, int i) : shared_(shared), i_(i) {
    set_num_residuals(4);
    mutable_parameter_block_sizes()->push_back(kPoseDimensions);
    mutable_parameter_block_sizes()->push_back(kLensDimensions);
    if (shared.lensPerCamera()) mutable_parameter_block_sizes()->push_back(kLensDimensions);
  }

  bool Evaluate(const double* const* parameters, double* residuals, double** jacobians) const override;

 private:
  const SharedEvaluation& shared_;
  int i_;
};

}  // namespace veldor
