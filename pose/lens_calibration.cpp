#include "pose/lens_calibration.h"

#include "pose/lens_fold_guard.h"
#include "pose/pose_refinement.h"
#include "pose/shared_evaluation.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <sstream>

namespace veldor {

namespace {

constexpr int kRounds = 3;
constexpr int kIterations = 100;
constexpr double kMinimumScale = 0.5;      // pixels
constexpr double kDistortionLimit = 0.25;  // |k1| and |k2| the calibration may reach
constexpr int kMinimumCorrespondences = 8;
constexpr int kAgreementPasses = 3;  // fits at most, each leaving out the pairs that disagree with the last
// A pair disagrees with the shared lens when that lens explains its correspondences this much worse than
// its own did: median error above kWorseFactor × its own plus kWorseMargin of the failure limit.
constexpr double kWorseFactor = 1.5;
constexpr double kWorseMargin = 0.05;

// A pair during the fit: its usable correspondences, its pose values and the scale of its loss.
struct PairState {
  std::vector<SymmetricReprojection> terms;
  std::array<double, kPoseDimensions> pose{};
  PoseBox box;
  double scale = kMinimumScale;
};

// The residuals of every pair of the fit evaluated together at each point the solver tries.
class JointEvaluation : public ceres::EvaluationCallback {
 public:
  void add(SharedEvaluation* pair) { pairs_.push_back(pair); }
  void PrepareForEvaluation(bool evaluateJacobians, bool newEvaluationPoint) override {
    for (SharedEvaluation* pair : pairs_) pair->PrepareForEvaluation(evaluateJacobians, newEvaluationPoint);
  }

 private:
  std::vector<SharedEvaluation*> pairs_;
};

std::array<double, kPoseDimensions> valuesOf(const EyePose& pose) {
  const PoseParameters p = poseParameters(pose);
  std::array<double, kPoseDimensions> values{};
  for (int d = 0; d < kPoseDimensions; ++d) values[d] = p[d];
  return values;
}

// The symmetric reprojection errors (pixels) of a pair's terms at its pose values and the lens of its
// reference camera and of its test camera (the same lens but where the test camera has one of its own).
std::vector<double> errorsOf(const PairState& pair, const double* lens, const double* testLens = nullptr) {
  std::vector<double> errors;
  for (const SymmetricReprojection& term : pair.terms) {
    double residual[4];
    if (!term(pair.pose.data(), lens, testLens ? testLens : lens, residual)) {
      errors.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    errors.push_back(std::sqrt(0.5 * (residual[0] * residual[0] + residual[1] * residual[1] +
                                      residual[2] * residual[2] + residual[3] * residual[3])));
  }
  return errors;
}

double medianErrorOf(const PairState& pair, const double* lens, const double* testLens = nullptr) {
  return medianOfFinite(errorsOf(pair, lens, testLens));
}

std::string pixels(double value) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  text << value;
  return text.str();
}

// Fits the lens and the poses of `which` pairs jointly, from their current values, in `rounds` robust
// rounds at most (the scales re-estimated after each). Returns false when the solver gives no solution
// (the values are then as it left them).
bool fitJointly(std::vector<PairState>& pairs, const std::vector<int>& which, double* lens, double reach,
                int rounds) {
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<SharedEvaluation>> shared;
    JointEvaluation joint;
    for (int index : which) {
      shared.push_back(std::make_unique<SharedEvaluation>(pairs[index].terms, pairs[index].pose.data(), lens));
      joint.add(shared.back().get());
    }
    ceres::Problem::Options problemOptions;
    problemOptions.evaluation_callback = &joint;
    ceres::Problem problem(problemOptions);
    auto* ordering = new ceres::ParameterBlockOrdering;
    for (std::size_t k = 0; k < which.size(); ++k) {
      PairState& pair = pairs[which[k]];
      for (int i = 0; i < shared[k]->size(); ++i) {
        problem.AddResidualBlock(new SharedReprojection(*shared[k], i), new ceres::CauchyLoss(pair.scale),
                                 pair.pose.data(), lens);
      }
      std::vector<int> fixed;
      for (int d = 0; d < kPoseDimensions; ++d) {
        const double lower = pair.box[d].lowerBound, upper = pair.box[d].upperBound;
        if (upper > lower) {
          pair.pose[d] = std::clamp(pair.pose[d], lower, upper);
          problem.SetParameterLowerBound(pair.pose.data(), d, lower);
          problem.SetParameterUpperBound(pair.pose.data(), d, upper);
        } else {
          fixed.push_back(d);
        }
      }
      if (!fixed.empty()) problem.SetManifold(pair.pose.data(), new ceres::SubsetManifold(kPoseDimensions, fixed));
      ordering->AddElementToGroup(pair.pose.data(), 0);
    }
    for (int c = 0; c < kLensDimensions; ++c) {
      problem.SetParameterLowerBound(lens, c, -kDistortionLimit);
      problem.SetParameterUpperBound(lens, c, kDistortionLimit);
    }
    problem.AddResidualBlock(new LensFoldGuard(reach), nullptr, lens);
    ordering->AddElementToGroup(lens, 1);

    ceres::Solver::Options options;
    // The poses are eliminated first: what is left is the lens's own two-by-two system.
    options.linear_solver_type = ceres::DENSE_SCHUR;
    options.linear_solver_ordering.reset(ordering);
    options.max_num_iterations = kIterations;
    options.function_tolerance = 1e-6;
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    if (!summary.IsSolutionUsable()) return false;

    bool settled = true;
    for (int index : which) {
      PairState& pair = pairs[index];
      const double next = std::max(kMinimumScale, 1.4826 * medianErrorOf(pair, lens));
      if (!std::isfinite(next)) continue;
      if (std::abs(next - pair.scale) > 0.1 * pair.scale) settled = false;
      pair.scale = next;
    }
    if (settled) break;
  }
  return true;
}

}  // namespace

LensCalibration calibrateLens(const std::vector<CalibrationPair>& pairs, const CalibrationOptions& options) {
  LensCalibration calibration;
  if (!pairs.empty()) calibration.camera = pairs.front().camera;

  // The pairs whose own registration explains their correspondences take part.
  std::vector<PairState> states(pairs.size());
  std::vector<double> limits(pairs.size()), ownMedians(pairs.size());
  std::vector<int> used;
  double field = 1.0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const CalibrationPair& pair = pairs[i];
    RefinementProblem problem;
    problem.referencePixels = pair.referencePixels;
    problem.testPixels = pair.testPixels;
    problem.referenceCamera = pair.referenceCamera;
    problem.testCamera = pair.testCamera;
    PairState& state = states[i];
    state.pose = valuesOf(pair.pose);
    state.box = pair.box;
    const double own[kLensDimensions] = {pair.lens.reference.k1, pair.lens.reference.k2};
    const double ownTest[kLensDimensions] = {pair.lens.test.k1, pair.lens.test.k2};
    for (const SymmetricReprojection& term : reprojectionTerms(problem)) {
      double residual[4];
      if (term(state.pose.data(), own, ownTest, residual)) state.terms.push_back(term);
    }
    limits[i] = options.failedMedianError;
    const double median = medianErrorOf(state, own, ownTest);
    if (static_cast<int>(state.terms.size()) < kMinimumCorrespondences) {
      calibration.leftOut.push_back({pair.name, median,
                                     std::to_string(state.terms.size()) +
                                         " correspondences reach the eye at its registration, fewer than " +
                                         std::to_string(kMinimumCorrespondences)});
      continue;
    }
    if (!(median <= limits[i])) {
      calibration.leftOut.push_back({pair.name, median,
                                     "its registration failed: median reprojection error " + pixels(median) +
                                         " px at its own lens, above " + pixels(limits[i]) + " px"});
      continue;
    }
    state.scale = std::max(kMinimumScale, 1.4826 * median);
    ownMedians[i] = median;
    field = std::max({field, distortionFrame(pair.referenceCamera).fieldRadius,
                      distortionFrame(pair.testCamera).fieldRadius});
    used.push_back(static_cast<int>(i));
  }
  if (used.empty()) return calibration;

  // The start: the coefficient-wise median of the pairs' own lenses.
  std::vector<double> k1s, k2s;
  for (int i : used) {
    for (const Lens& own : {pairs[i].lens.reference, pairs[i].lens.test}) {
      k1s.push_back(own.k1);
      k2s.push_back(own.k2);
    }
  }
  double lens[kLensDimensions] = {medianOfFinite(k1s), medianOfFinite(k2s)};
  const double reach = foldGuardReach(Lens{lens[0], lens[1]}, field);

  // Pairs that do not agree with the lens of the others (another device, or a registration that only
  // looked right) are left out, and the lens fitted again without them.
  for (int pass = 0; pass < kAgreementPasses; ++pass) {
    if (!fitJointly(states, used, lens, reach, kRounds)) return calibration;
    std::vector<int> agreeing;
    for (int i : used) {
      const double median = medianErrorOf(states[i], lens);
      const double bound = std::min(limits[i], kWorseFactor * ownMedians[i] + kWorseMargin * limits[i]);
      if (median <= bound) {
        agreeing.push_back(i);
      } else {
        calibration.leftOut.push_back({pairs[i].name, median,
                                       "it does not agree with the lens of the others: median reprojection error " +
                                           pixels(median) + " px at the shared lens against " +
                                           pixels(ownMedians[i]) + " px at its own"});
      }
    }
    if (agreeing.size() == used.size()) break;
    used = agreeing;
    if (used.empty()) return calibration;
  }
  std::stable_sort(calibration.leftOut.begin(), calibration.leftOut.end(),
                   [&pairs](const LeftOutPair& a, const LeftOutPair& b) {
                     auto position = [&pairs](const std::string& name) {
                       return std::find_if(pairs.begin(), pairs.end(),
                                           [&name](const CalibrationPair& p) { return p.name == name; }) -
                              pairs.begin();
                     };
                     return position(a.name) < position(b.name);
                   });
  if (!lensIsOneToOne(Lens{lens[0], lens[1]}, DistortionFrame{0.0, 0.0, 1.0, field})) return calibration;

  calibration.lens = {lens[0], lens[1]};
  calibration.solved = true;
  std::vector<double> medians;
  for (int i : used) {
    calibration.used.push_back(pairs[i].name);
    medians.push_back(medianErrorOf(states[i], lens));
  }
  calibration.medianError = medianOfFinite(medians);

  // The spread: how far each pair's own lens, refitted with its pose from the calibrated solution, lies
  // from the others'.
  if (used.size() < 2) return calibration;
  std::vector<Lens> own;
  for (int i : used) {
    RefinementProblem problem;
    problem.referencePixels = pairs[i].referencePixels;
    problem.testPixels = pairs[i].testPixels;
    problem.referenceCamera = pairs[i].referenceCamera;
    problem.testCamera = pairs[i].testCamera;
    PoseParameters p{};
    for (int d = 0; d < kPoseDimensions; ++d) p[d] = static_cast<float>(states[i].pose[d]);
    problem.start = poseFromParameters(p, 0.0, 0.0f);
    problem.box = pairs[i].box;
    problem.lens = calibration.lens;
    const RefinementResult refit = refinePose(problem);
    if (refit.solved) own.push_back(refit.lens.reference);
  }
  if (own.size() < 2) return calibration;
  const double n = static_cast<double>(own.size());
  Lens mean;
  for (const Lens& e : own) {
    mean.k1 += e.k1 / n;
    mean.k2 += e.k2 / n;
  }
  double s1 = 0.0, s2 = 0.0;
  for (const Lens& e : own) {
    s1 += (e.k1 - mean.k1) * (e.k1 - mean.k1);
    s2 += (e.k2 - mean.k2) * (e.k2 - mean.k2);
  }
  calibration.spread = {std::sqrt(s1 / (n - 1.0)), std::sqrt(s2 / (n - 1.0))};
  return calibration;
}

std::vector<LensCalibration> calibrateLensPerCamera(const std::vector<CalibrationPair>& pairs,
                                                    const CalibrationOptions& options) {
  std::vector<std::string> cameras;
  for (const CalibrationPair& pair : pairs)
    if (std::find(cameras.begin(), cameras.end(), pair.camera) == cameras.end()) cameras.push_back(pair.camera);
  std::vector<LensCalibration> calibrations;
  for (const std::string& camera : cameras) {
    std::vector<CalibrationPair> ofCamera;
    for (const CalibrationPair& pair : pairs)
      if (pair.camera == camera) ofCamera.push_back(pair);
    calibrations.push_back(calibrateLens(ofCamera, options));
    calibrations.back().camera = camera;
  }
  return calibrations;
}

}  // namespace veldor
