#include "pose/pose_refinement.h"

#include "pose/lens_fold_guard.h"
#include "pose/shared_evaluation.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace veldor {

namespace {

constexpr int kRounds = 3;
constexpr int kIterations = 100;             // solver iterations per round at most
constexpr int kScreeningIterations = 5;      // per round, for a start that is only being screened
constexpr double kMinimumScale = 0.5;        // pixels
constexpr double kDistortionLimit = 0.25;    // |k1| and |k2| the refinement may reach
constexpr double kUnmappedScales = 100.0;    // a correspondence a pose cannot map costs as this far off

std::array<double, kPoseDimensions> poseValues(const EyePose& pose);
EyePose poseFromValues(const std::array<double, kPoseDimensions>& values, const EyePose& start);
double errorOf(const SymmetricReprojection& term, const double* pose, const double* lens, const double* testLens);
// Returns refinePose's result with at most `iterations` solver iterations in each robust round.
RefinementResult refineWithin(const RefinementProblem& problem, int iterations);

// Returns the candidate (or `found`) with the lowest robust cost at found's loss scale, the first such
// in their order; its median error before is found's.
RefinementResult lowestCost(const RefinementProblem& problem, const RefinementResult& found,
                            const std::vector<RefinementResult>& candidates) {
  const double scale = std::max(kMinimumScale, found.lossScale);
  RefinementResult best = found;
  double bestCost = robustCost(problem, found.pose, found.lens, scale);
  for (const RefinementResult& candidate : candidates) {
    if (!candidate.solved) continue;
    const double cost = robustCost(problem, candidate.pose, candidate.lens, scale);
    if (cost < bestCost) {
      best = candidate;
      bestCost = cost;
    }
  }
  best.medianErrorBefore = found.medianErrorBefore;
  return best;
}

// Returns the factor by which the residuals' scale falls short of the noise's when few correspondences
// are fitted: 1 + 5 / (residuals − unknowns), two residuals counted per correspondence.
double smallSampleFactor(const RefinementProblem& problem, const RefinementResult& found) {
  int unknowns = estimatedLensCoefficients(problem);
  for (int d = 0; d < kPoseDimensions; ++d) unknowns += problem.box[d].upperBound > problem.box[d].lowerBound;
  const int spare = 2 * found.usedCorrespondences - unknowns;
  return spare > 0 ? 1.0 + 5.0 / spare : 1.0 + 5.0;
}

}  // namespace

RefinementResult refinePose(const RefinementProblem& problem) { return refineWithin(problem, kIterations); }

RefinementResult refinePoseFromSeveralStarts(const RefinementProblem& problem,
                                            const std::vector<float>& valleyStepsDegrees, bool screened) {
  RefinementResult best = refinePose(problem);
  if (!best.solved) return best;
  const PoseParameters found = poseParameters(best.pose);
  // The starts (rotation about x, then about y, each less and more, by every step) are independent: they
  // run side by side, and the best is chosen in their fixed order, so the result does not depend on the
  // threads. Most end in another, costlier minimum: screened, each runs a few solver iterations, and only
  // the most promising one is refined in full.
  const int starts = 4 * static_cast<int>(valleyStepsDegrees.size());
  std::vector<RefinementResult> candidates(starts);
#pragma omp parallel for schedule(dynamic, 1)
  for (int start = 0; start < starts; ++start) {
    const int axis = 3 + (start % 4) / 2;
    const float sign = start % 2 == 0 ? -1.0f : 1.0f;
    PoseParameters moved = found;
    moved[axis] += sign * valleyStepsDegrees[start / 4];
    if (!(moved[axis] >= problem.box[axis].lowerBound && moved[axis] <= problem.box[axis].upperBound)) continue;
    // The camera turned: the translation alone is refitted so the pixels agree again.
    RefinementProblem shift = problem;
    shift.start = poseFromParameters(moved, problem.start.score, problem.start.error);
    shift.lens = best.lens;
    shift.estimateDistortion = false;
    for (int d = 3; d < kPoseDimensions; ++d) shift.box[d] = makeSearchRangeBounds(moved[d], moved[d]);
    const RefinementResult shifted = refinePose(shift);
    if (!shifted.solved) continue;
    RefinementProblem full = problem;
    full.start = shifted.pose;
    full.lens = best.lens;
    candidates[start] = refineWithin(full, screened ? kScreeningIterations : kIterations);
  }
  if (!screened) return lowestCost(problem, best, candidates);
  const auto solved = [](const RefinementResult& candidate) { return candidate.solved; };
  const auto first = std::find_if(candidates.begin(), candidates.end(), solved);
  if (first == candidates.end()) return best;
  const RefinementResult promising =
      lowestCost(problem, *first, std::vector<RefinementResult>(first + 1, candidates.end()));
  RefinementProblem full = problem;
  full.start = promising.pose;
  full.lens = promising.lens;
  return lowestCost(problem, best, {refinePose(full)});
}

RefinementResult refinePoseFromStarts(const RefinementProblem& problem, const RefinementResult& found,
                                      const std::vector<EyePose>& starts) {
  if (!found.solved) return found;
  std::vector<RefinementResult> candidates(starts.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
    RefinementProblem other = problem;
    other.start = starts[i];
    other.lens = found.lens;
    candidates[i] = refinePose(other);
  }
  return lowestCost(problem, found, candidates);
}

InlierRefinement refineOnInliers(const RefinementProblem& problem, const RefinementResult& found, double inlierScales) {
  InlierRefinement refined;
  refined.result = found;
  if (!found.solved) return refined;
  const double limit = inlierScales * std::max(kMinimumScale, found.lossScale * smallSampleFactor(problem, found));
  const std::vector<double> errors = reprojectionErrors(problem, found.pose, found.lens);
  RefinementProblem inliers = problem;
  inliers.referencePixels = cv::Mat();
  inliers.testPixels = cv::Mat();
  std::vector<double> inlierErrors;
  for (int i = 0; i < static_cast<int>(errors.size()); ++i) {
    if (!(errors[i] <= limit)) continue;
    inliers.referencePixels.push_back(problem.referencePixels.row(i));
    inliers.testPixels.push_back(problem.testPixels.row(i));
    inlierErrors.push_back(errors[i]);
  }
  refined.inliers = inliers.referencePixels.rows;
  if (refined.inliers < 8) return refined;
  inliers.robust = false;
  // The prior weighs a value one spread away as much as one residual of the noise the inliers show.
  inliers.eyePrior.weight = 1.4826 * medianOfFinite(inlierErrors);
  inliers.start = found.pose;
  inliers.lens = found.lens;
  const RefinementResult plain = refinePose(inliers);
  if (!plain.solved) return refined;
  auto rms = [&inliers](const EyePose& pose, const PairLenses& lens) {
    double sum = 0.0;
    for (double error : reprojectionErrors(inliers, pose, lens)) {
      sum += std::isfinite(error) ? error * error : std::numeric_limits<double>::infinity();
    }
    return std::sqrt(sum / inliers.referencePixels.rows);
  };
  refined.solved = true;
  refined.rmsBefore = rms(problem.start, problem.lens);
  refined.result = plain;
  refined.result.usedCorrespondences = found.usedCorrespondences;
  refined.result.medianErrorBefore = found.medianErrorBefore;
  refined.result.medianErrorAfter = medianOfFinite(reprojectionErrors(problem, plain.pose, plain.lens));
  refined.rmsAfter = rms(plain.pose, plain.lens);
  return refined;
}

double robustCost(const RefinementProblem& problem, const EyePose& pose, const PairLenses& lens, double scale) {
  double cost = 0.0;
  for (double error : reprojectionErrors(problem, pose, lens)) {
    const double scaled = std::isfinite(error) ? error / scale : kUnmappedScales;
    cost += std::log1p(scaled * scaled);
  }
  return cost;
}

std::vector<double> reprojectionErrors(const RefinementProblem& problem, const EyePose& pose,
                                       const PairLenses& lens) {
  const std::array<double, kPoseDimensions> values = poseValues(pose);
  const double reference[kLensDimensions] = {lens.reference.k1, lens.reference.k2};
  const double test[kLensDimensions] = {lens.test.k1, lens.test.k2};
  std::vector<double> errors;
  for (const SymmetricReprojection& term : reprojectionTerms(problem)) {
    errors.push_back(errorOf(term, values.data(), reference, test));
  }
  return errors;
}

int estimatedLensCoefficients(const RefinementProblem& problem) {
  if (!problem.estimateDistortion) return 0;
  const int lenses = problem.lensPerCamera && !problem.referenceLensKnown ? 2 : 1;
  return lenses * (problem.estimateK2 ? 2 : 1);
}

PinholeTerms pinholeTerms(const CameraModel& camera) {
  PinholeTerms terms;
  terms.focalPixels = static_cast<double>(camera.focalLength) / camera.pixelSize;
  const cv::Point2d centre = principalPoint(camera);
  terms.cx = centre.x;
  terms.cy = centre.y;
  terms.centreZ = camera.centre.empty() ? 0.0 : static_cast<double>(camera.centre.at<float>(2));
  terms.frame = distortionFrame(camera);
  return terms;
}

double medianOfFinite(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
               values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  const auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

namespace {

// Pinhole radius up to which a lens must stay one-to-one: that of the wider field of view of the
// cameras it serves.
double foldGuardReach(const Lens& start, const std::vector<CameraModel>& cameras) {
  double field = 0.0;
  for (const CameraModel& camera : cameras) field = std::max(field, distortionFrame(camera).fieldRadius);
  return foldGuardReach(start, field);
}

// The cost of two cameras' lenses drifting apart: (test − reference) / spread per coefficient, weighted
// as `weight` pixels of residual (the loss's scale), over the blocks (lens, testLens).
class LensDifferencePrior : public ceres::SizedCostFunction<kLensDimensions, kLensDimensions, kLensDimensions> {
 public:
  LensDifferencePrior(const Lens& spread, double weight)
      : scale_{spread.k1 > 0.0 ? weight / spread.k1 : 0.0, spread.k2 > 0.0 ? weight / spread.k2 : 0.0} {}

  bool Evaluate(const double* const* parameters, double* residuals, double** jacobians) const override {
    for (int c = 0; c < kLensDimensions; ++c) residuals[c] = scale_[c] * (parameters[1][c] - parameters[0][c]);
    for (int block = 0; block < 2; ++block) {
      if (!jacobians || !jacobians[block]) continue;
      for (int r = 0; r < kLensDimensions; ++r) {
        for (int c = 0; c < kLensDimensions; ++c) {
          jacobians[block][r * kLensDimensions + c] = r == c ? (block == 0 ? -scale_[c] : scale_[c]) : 0.0;
        }
      }
    }
    return true;
  }

 private:
  double scale_[kLensDimensions];
};

// Bounds, the fold guard and, with k1 alone, k2 held, for a lens block the solver estimates.
void estimateLensBlock(ceres::Problem& solverProblem, double* lens, bool estimateK2, double reach) {
  for (int c = 0; c < kLensDimensions; ++c) {
    solverProblem.SetParameterLowerBound(lens, c, -kDistortionLimit);
    solverProblem.SetParameterUpperBound(lens, c, kDistortionLimit);
  }
  solverProblem.AddResidualBlock(new LensFoldGuard(reach), nullptr, lens);
  if (!estimateK2) solverProblem.SetManifold(lens, new ceres::SubsetManifold(kLensDimensions, {1}));
}

// Whether each found lens is one-to-one over the field of view of every camera that looks through it.
bool lensesAreOneToOne(const RefinementProblem& problem, const PairLenses& found) {
  const DistortionFrame reference = distortionFrame(problem.referenceCamera);
  const DistortionFrame test = distortionFrame(problem.testCamera);
  if (!problem.lensPerCamera) return lensIsOneToOne(found.reference, reference) && lensIsOneToOne(found.reference, test);
  return lensIsOneToOne(found.reference, reference) && lensIsOneToOne(found.test, test);
}

RefinementResult refineWithin(const RefinementProblem& problem, int iterations) {
  RefinementResult result;
  result.pose = problem.start;
  result.lens = problem.lens;
  const bool perCamera = problem.lensPerCamera;
  if (!perCamera) result.lens.test = problem.lens.reference;
  const std::vector<SymmetricReprojection> terms = reprojectionTerms(problem);
  std::array<double, kPoseDimensions> values = poseValues(problem.start);
  double lens[kLensDimensions] = {result.lens.reference.k1, result.lens.reference.k2};
  double ownTestLens[kLensDimensions] = {result.lens.test.k1, result.lens.test.k2};
  // The test camera looks through its own lens block, or through the reference camera's.
  double* testLens = perCamera ? ownTestLens : lens;

  // Only correspondences that the start pose can explain at all take part: a residual that cannot be
  // evaluated at the start would stop the solver before its first step.
  std::vector<SymmetricReprojection> usable;
  std::vector<double> errors;
  for (const SymmetricReprojection& term : terms) {
    const double error = errorOf(term, values.data(), lens, testLens);
    if (std::isfinite(error)) {
      usable.push_back(term);
      errors.push_back(error);
    }
  }
  result.usedCorrespondences = static_cast<int>(usable.size());
  result.medianErrorBefore = medianOfFinite(errors);
  result.medianErrorAfter = result.medianErrorBefore;
  // Fourteen unknowns (sixteen with a lens per camera) need more than four correspondences' worth of
  // residuals to be determined.
  if (usable.size() < 8) return result;

  const bool estimateReference = problem.estimateDistortion && !(perCamera && problem.referenceLensKnown);
  const bool estimateTest = problem.estimateDistortion && perCamera;
  double scale = std::max(kMinimumScale, 1.4826 * result.medianErrorBefore);
  for (int round = 0; round < kRounds; ++round) {
    SharedEvaluation shared(usable, values.data(), lens, perCamera ? ownTestLens : nullptr);
    ceres::Problem::Options problemOptions;
    problemOptions.evaluation_callback = &shared;
    ceres::Problem solverProblem(problemOptions);
    std::vector<double*> blocks{values.data(), lens};
    if (perCamera) blocks.push_back(ownTestLens);
    for (int i = 0; i < shared.size(); ++i) {
      solverProblem.AddResidualBlock(new SharedReprojection(shared, i),
                                     problem.robust ? new ceres::CauchyLoss(scale) : nullptr, blocks);
    }
    if (problem.eyePrior.weight > 0.0) {
      solverProblem.AddResidualBlock(new EyePriorCost(problem.eyePrior), nullptr, values.data());
    }
    for (int d = 0; d < kPoseDimensions; ++d) {
      const double lower = problem.box[d].lowerBound, upper = problem.box[d].upperBound;
      if (upper > lower) {
        values[d] = std::clamp(values[d], lower, upper);
        solverProblem.SetParameterLowerBound(values.data(), d, lower);
        solverProblem.SetParameterUpperBound(values.data(), d, upper);
      }
    }
    // A box of zero width holds its parameter where the search left it.
    std::vector<int> fixed;
    for (int d = 0; d < kPoseDimensions; ++d)
      if (!(problem.box[d].upperBound > problem.box[d].lowerBound)) fixed.push_back(d);
    if (!fixed.empty()) {
      solverProblem.SetManifold(values.data(), new ceres::SubsetManifold(kPoseDimensions, fixed));
    }
    if (estimateReference) {
      const std::vector<CameraModel> cameras =
          perCamera ? std::vector<CameraModel>{problem.referenceCamera}
                    : std::vector<CameraModel>{problem.referenceCamera, problem.testCamera};
      estimateLensBlock(solverProblem, lens, problem.estimateK2, foldGuardReach(problem.lens.reference, cameras));
    } else {
      solverProblem.SetParameterBlockConstant(lens);
    }
    if (estimateTest) {
      estimateLensBlock(solverProblem, ownTestLens, problem.estimateK2,
                        foldGuardReach(problem.lens.test, std::vector<CameraModel>{problem.testCamera}));
    } else if (perCamera) {
      solverProblem.SetParameterBlockConstant(ownTestLens);
    }
    const Lens& spread = problem.lensDifferenceSpread;
    if (estimateTest && (spread.k1 > 0.0 || spread.k2 > 0.0)) {
      solverProblem.AddResidualBlock(new LensDifferencePrior(spread, scale), nullptr, lens, ownTestLens);
    }

    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = iterations;
    // A step that lowers the cost by less than a hundred-thousandth of it ends the solve: the pose's flat
    // valleys took a third more iterations at a millionth, for no difference in the registrations.
    options.function_tolerance = 1e-5;
    // One thread: the result does not depend on how many the machine has.
    options.num_threads = 1;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &solverProblem, &summary);
    if (!summary.IsSolutionUsable()) break;
    result.solved = true;

    errors.clear();
    for (const SymmetricReprojection& term : usable) errors.push_back(errorOf(term, values.data(), lens, testLens));
    const double next = std::max(kMinimumScale, 1.4826 * medianOfFinite(errors));
    result.lossScale = scale;
    if (!problem.robust) break;
    if (!std::isfinite(next) || std::abs(next - scale) <= 0.1 * scale) break;
    scale = next;
  }
  if (!result.solved) return result;
  const Lens reference{lens[0], lens[1]};
  const PairLenses found = perCamera ? PairLenses(reference, Lens{ownTestLens[0], ownTestLens[1]}) : PairLenses(reference);
  if (problem.estimateDistortion && !lensesAreOneToOne(problem, found)) {
    // A lens that folds its field of view maps two pixels to one: not a camera's.
    result.solved = false;
    return result;
  }

  result.pose = poseFromValues(values, problem.start);
  result.lens = found;
  std::vector<double> after;
  for (const SymmetricReprojection& term : usable) after.push_back(errorOf(term, values.data(), lens, testLens));
  result.medianErrorAfter = medianOfFinite(after);
  return result;
}

}  // namespace

std::vector<SymmetricReprojection> reprojectionTerms(const RefinementProblem& problem) {
  CV_Assert(problem.referencePixels.rows == problem.testPixels.rows);
  std::vector<SymmetricReprojection> terms;
  const PinholeTerms reference = pinholeTerms(problem.referenceCamera);
  const PinholeTerms test = pinholeTerms(problem.testCamera);
  for (int i = 0; i < problem.referencePixels.rows; ++i) {
    const float* r = problem.referencePixels.ptr<float>(i);
    const float* t = problem.testPixels.ptr<float>(i);
    if (!std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(t[0]) || !std::isfinite(t[1])) continue;
    terms.push_back({reference, test, {r[0], r[1]}, {t[0], t[1]}});
  }
  return terms;
}

namespace {

std::array<double, kPoseDimensions> poseValues(const EyePose& pose) {
  const PoseParameters p = poseParameters(pose);
  std::array<double, kPoseDimensions> values{};
  for (int d = 0; d < kPoseDimensions; ++d) values[d] = p[d];
  return values;
}

EyePose poseFromValues(const std::array<double, kPoseDimensions>& values, const EyePose& start) {
  PoseParameters p{};
  for (int d = 0; d < kPoseDimensions; ++d) p[d] = static_cast<float>(values[d]);
  return poseFromParameters(p, start.score, start.error);
}

// Root mean square of the two pixel residuals, NaN when the correspondence cannot be evaluated.
double errorOf(const SymmetricReprojection& term, const double* pose, const double* lens, const double* testLens) {
  double residual[4];
  if (!term(pose, lens, testLens, residual)) return std::numeric_limits<double>::quiet_NaN();
  const double forward = std::hypot(residual[0], residual[1]);
  const double backward = std::hypot(residual[2], residual[3]);
  return std::sqrt(0.5 * (forward * forward + backward * backward));
}

}  // namespace
}  // namespace veldor
