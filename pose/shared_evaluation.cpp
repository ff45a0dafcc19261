#include "pose/shared_evaluation.h"

#include "pose/core_share.h"

#include <algorithm>
#include <chrono>

#include <omp.h>

namespace veldor {

namespace {

// Derivative numbers of the refinement: the twelve pose values, then the lens coefficients of one lens
// shared by both cameras, or of the reference camera's and the test camera's.
using SharedLensJet = ceres::Jet<double, kPoseDimensions + kLensDimensions>;
using LensPerCameraJet = ceres::Jet<double, kPoseDimensions + 2 * kLensDimensions>;

}  // namespace

SharedEvaluation::SharedEvaluation(const std::vector<SymmetricReprojection>& correspondences, const double* pose,
                                   const double* lens, const double* testLens)
    : correspondences_(correspondences),
      pose_(pose),
      lens_(lens),
      testLens_(testLens),
      unknowns_(kPoseDimensions + (testLens ? 2 : 1) * kLensDimensions),
      residuals_(4 * correspondences_.size()),
      derivatives_(4 * unknowns_ * correspondences_.size()),
      valid_(correspondences_.size(), 0) {}

void SharedEvaluation::PrepareForEvaluation(bool evaluateJacobians, bool /*newEvaluationPoint*/) {
  withDerivatives_ = evaluateJacobians;
  const int count = size();
  if (correspondences_.empty()) return;
  // On a shared machine the evaluation keeps to as many threads as actually run (see CoreShare), with
  // measurements of its own for the two kinds of evaluation, apart from the search's.
  static thread_local CoreShare plainShare, derivativeShare;
  CoreShare& share = evaluateJacobians ? derivativeShare : plainShare;
  const int threads = share.threadsForNextCall(omp_get_max_threads());
  const int chunk = std::max(1, count / (8 * threads));
  const auto start = std::chrono::steady_clock::now();
  if (!evaluateJacobians) {
    const PoseTerms<double> terms(pose_, correspondences_.front().test);
    const double* testLens = testLens_ ? testLens_ : lens_;
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int i = 0; i < count; ++i) {
      valid_[i] = correspondences_[i].residuals(terms, lens_, testLens, &residuals_[4 * i]);
    }
  } else if (testLens_) {
    evaluateWithDerivatives<LensPerCameraJet>(threads, chunk);
  } else {
    evaluateWithDerivatives<SharedLensJet>(threads, chunk);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  share.record(threads, static_cast<double>(count), seconds);
}

// Pose value d carries derivative d, the lens's k1 and k2 derivatives 12 and 13 and the test camera's
// own k1 and k2 14 and 15, as automatic differentiation of a residual block over (pose, lens, testLens)
// would seed them. Only as many derivatives as there are unknowns are carried: a shared lens costs no
// more than it did before lenses per camera.
template <typename Jet>
void SharedEvaluation::evaluateWithDerivatives(int threads, int chunk) {
  const int count = size();
  Jet pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) pose[d] = Jet(pose_[d], d);
  const Jet lens[kLensDimensions] = {Jet(lens_[0], kPoseDimensions), Jet(lens_[1], kPoseDimensions + 1)};
  Jet testLens[kLensDimensions] = {lens[0], lens[1]};
  if constexpr (Jet::DIMENSION == kPoseDimensions + 2 * kLensDimensions) {
    testLens[0] = Jet(testLens_[0], kPoseDimensions + kLensDimensions);
    testLens[1] = Jet(testLens_[1], kPoseDimensions + kLensDimensions + 1);
  }
  const PoseTerms<Jet> terms(pose, correspondences_.front().test);
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
  for (int i = 0; i < count; ++i) {
    Jet residual[4];
    valid_[i] = correspondences_[i].residuals(terms, lens, testLens, residual);
    if (!valid_[i]) continue;
    for (int r = 0; r < 4; ++r) {
      residuals_[4 * i + r] = residual[r].a;
      std::copy(residual[r].v.data(), residual[r].v.data() + unknowns_, &derivatives_[(4 * i + r) * unknowns_]);
    }
  }
}

bool SharedReprojection::Evaluate(const double* const* /*parameters*/, double* residuals, double** jacobians) const {
  if (!jacobians) return shared_.read(i_, residuals, nullptr, nullptr);
  return shared_.read(i_, residuals, jacobians[0], jacobians[1], shared_.lensPerCamera() ? jacobians[2] : nullptr);
}

bool SharedEvaluation::read(int i, double* residuals, double* poseJacobian, double* lensJacobian,
                            double* testLensJacobian) const {
  if (!valid_[i]) return false;
  std::copy(&residuals_[4 * i], &residuals_[4 * i] + 4, residuals);
  if (!poseJacobian && !lensJacobian && !testLensJacobian) return true;
  if (!withDerivatives_) return false;
  for (int r = 0; r < 4; ++r) {
    const double* row = &derivatives_[(4 * i + r) * unknowns_];
    if (poseJacobian) std::copy(row, row + kPoseDimensions, poseJacobian + r * kPoseDimensions);
    const double* lensRow = row + kPoseDimensions;
    if (lensJacobian) std::copy(lensRow, lensRow + kLensDimensions, lensJacobian + r * kLensDimensions);
    if (testLensJacobian && testLens_) {
      std::copy(lensRow + kLensDimensions, lensRow + 2 * kLensDimensions, testLensJacobian + r * kLensDimensions);
    }
  }
  return true;
}

}  // namespace veldor
