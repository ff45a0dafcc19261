#include "pose/shared_evaluation.h"

#include "pose/core_share.h"

#include <algorithm>
#include <chrono>

#include <omp.h>

namespace veldor {

namespace {

constexpr int kUnknowns = kPoseDimensions + kLensDimensions;

}  // namespace

SharedEvaluation::SharedEvaluation(const std::vector<SymmetricReprojection>& correspondences, const double* pose,
                                   const double* lens)
    : correspondences_(correspondences),
      pose_(pose),
      lens_(lens),
      residuals_(4 * correspondences_.size()),
      derivatives_(4 * kUnknowns * correspondences_.size()),
      valid_(correspondences_.size(), 0) {}

void SharedEvaluation::PrepareForEvaluation(bool evaluateJacobians, bool /*newEvaluationPoint*/) {
  withDerivatives_ = evaluateJacobians;
  const int count = size();
  if (correspondences_.empty()) return;
  const PinholeTerms& test = correspondences_.front().test;
  // On a shared machine the evaluation keeps to as many threads as actually run (see CoreShare), with
  // measurements of its own for the two kinds of evaluation, apart from the search's.
  static thread_local CoreShare plainShare, derivativeShare;
  CoreShare& share = evaluateJacobians ? derivativeShare : plainShare;
  const int threads = share.threadsForNextCall(omp_get_max_threads());
  const int chunk = std::max(1, count / (8 * threads));
  const auto start = std::chrono::steady_clock::now();
  if (!evaluateJacobians) {
    const PoseTerms<double> terms(pose_, test);
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int i = 0; i < count; ++i) {
      valid_[i] = correspondences_[i].residuals(terms, lens_[0], lens_[1], &residuals_[4 * i]);
    }
  } else {
    // Pose value d carries derivative d, k1 derivative 12 and k2 derivative 13, as automatic
    // differentiation of a residual block over (pose, lens) would seed them.
    RefinementJet pose[kPoseDimensions];
    for (int d = 0; d < kPoseDimensions; ++d) pose[d] = RefinementJet(pose_[d], d);
    const RefinementJet k1(lens_[0], kPoseDimensions), k2(lens_[1], kPoseDimensions + 1);
    const PoseTerms<RefinementJet> terms(pose, test);
#pragma omp parallel for num_threads(threads) schedule(dynamic, chunk)
    for (int i = 0; i < count; ++i) {
      RefinementJet residual[4];
      valid_[i] = correspondences_[i].residuals(terms, k1, k2, residual);
      if (!valid_[i]) continue;
      for (int r = 0; r < 4; ++r) {
        residuals_[4 * i + r] = residual[r].a;
        std::copy(residual[r].v.data(), residual[r].v.data() + kUnknowns, &derivatives_[(4 * i + r) * kUnknowns]);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  share.record(threads, static_cast<double>(count), seconds);
}

bool SharedEvaluation::read(int i, double* residuals, double* poseJacobian, double* lensJacobian) const {
  if (!valid_[i]) return false;
  std::copy(&residuals_[4 * i], &residuals_[4 * i] + 4, residuals);
  if (!poseJacobian && !lensJacobian) return true;
  if (!withDerivatives_) return false;
  for (int r = 0; r < 4; ++r) {
    const double* row = &derivatives_[(4 * i + r) * kUnknowns];
    if (poseJacobian) std::copy(row, row + kPoseDimensions, poseJacobian + r * kPoseDimensions);
    if (lensJacobian) std::copy(row + kPoseDimensions, row + kUnknowns, lensJacobian + r * kLensDimensions);
  }
  return true;
}

}  // namespace veldor
