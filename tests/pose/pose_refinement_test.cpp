#include "pose/pose_refinement.h"

#include "geometry/lens_distortion.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "pose/pose_parameters.h"
#include "pose/shared_evaluation.h"
#include "synth/synthetic_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <omp.h>

namespace veldor {
namespace {

constexpr int kSize = 768;

CameraModel camera() {
  const cv::Mat image(kSize, kSize, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat mask(kSize, kSize, CV_8UC1, cv::Scalar(255));
  return buildCameraModel(45.0f, 10.0f, 0.001f, image, mask, "refinement");
}

// Observed test pixels of observed reference pixels under `truth` and the cameras' `lens`, through
// veldor's own float geometry: undistort (reference lens), cast onto the true eye, project into the test
// camera, distort (test lens).
cv::Mat observeInTest(const cv::Mat& referencePixels, const EyePose& truth, const PairLenses& lens) {
  const CameraModel cam = camera();
  const DistortionFrame frame = distortionFrame(cam);
  const cv::Mat pinhole = undistortPixels(referencePixels, lens.reference, frame);
  const float planeZ = cam.centre.at<float>(2) + cam.focalLength;
  const cv::Mat sensor = liftToImagePlane(pixelsToSensor(pinhole, cam.rows, cam.cols, cam.pixelSize, cam.principalShift), planeZ);
  const cv::Mat hits = intersectRaysWithEllipsoid(sensor, cam.centre, truth.radii, truth.ellipsoidRotation);
  const cv::Mat projected =
      projectToImage(hits, truth.rotation + cam.rotation, truth.translation + cam.centre, cam, cam.rows, cam.cols);
  return distortPixels(projected.colRange(0, 2).clone(), lens.test, frame);
}

cv::Mat referencePixels(int n, unsigned seed) { return testing::pixelsInDisc(n, kSize / 2, 330.0f, seed); }

EyePose truthPose() {
  return poseFromParameters({0.3f, -0.2f, 0.1f, 2.0f, -3.0f, 1.0f, 12.0f, 11.8f, 12.2f, 0.0f, 0.0f, 0.0f}, 0.0, 0.0f);
}

// The stage box: half widths 0.5 (translation), 4° (rotation), 1 (radii), 5° (eye rotation) about `centre`.
PoseBox boxAround(const EyePose& centre) {
  const PoseParameters p = poseParameters(centre);
  const float half[4] = {0.5f, 4.0f, 1.0f, 5.0f};
  PoseBox box;
  for (int d = 0; d < kPoseDimensions; ++d) box[d] = makeSearchRangeBounds(p[d] - half[d / 3], p[d] + half[d / 3]);
  return box;
}

RefinementProblem problemFor(int n, const PairLenses& lens, const EyePose& start) {
  RefinementProblem problem;
  problem.referencePixels = referencePixels(n, 7);
  problem.testPixels = observeInTest(problem.referencePixels, truthPose(), lens);
  problem.referenceCamera = camera();
  problem.testCamera = camera();
  problem.start = start;
  problem.box = boxAround(truthPose());
  return problem;
}

EyePose perturbed() {
  PoseParameters p = poseParameters(truthPose());
  const float offsets[12] = {0.08f, -0.06f, 0.1f, 0.8f, -0.7f, 0.5f, 0.3f, -0.3f, 0.2f, 1.0f, -1.0f, 0.5f};
  for (int d = 0; d < kPoseDimensions; ++d) p[d] += offsets[d];
  return poseFromParameters(p, 0.25, 0.0f);
}

// problemFor(n, lens, start) with marking noise of about a pixel (standard deviation 1 px in x and in y)
// on every test point, drawn with a generator seeded by `seed`.
RefinementProblem markedByHand(int n, const Lens& lens, const EyePose& start, unsigned seed) {
  RefinementProblem problem = problemFor(n, lens, start);
  cv::RNG rng(seed);
  for (int i = 0; i < n; ++i) {
    problem.testPixels.at<float>(i, 0) += static_cast<float>(rng.gaussian(1.0));
    problem.testPixels.at<float>(i, 1) += static_cast<float>(rng.gaussian(1.0));
  }
  return problem;
}

// The largest distance (pixels) between where held-out reference pixels land in the test image under
// the refined pose and distortion and where the truth puts them.
double heldOutError(const RefinementResult& result, const PairLenses& trueLens) {
  const cv::Mat held = referencePixels(50, 99);
  const cv::Mat truth = observeInTest(held, truthPose(), trueLens);
  const cv::Mat found = observeInTest(held, result.pose, result.lens);
  double worst = 0.0;
  for (int i = 0; i < held.rows; ++i) {
    worst = std::max<double>(worst, std::hypot(found.at<float>(i, 0) - truth.at<float>(i, 0),
                                               found.at<float>(i, 1) - truth.at<float>(i, 1)));
  }
  return worst;
}

TEST(PoseRefinement, ReprojectionModelAgreesWithTheFloatGeometry) {
  const RefinementProblem problem = problemFor(200, Lens{-0.05}, truthPose());
  for (double error : reprojectionErrors(problem, truthPose(), Lens{-0.05})) EXPECT_LT(error, 5e-3);
  // The same points seen without the lens do not fit.
  EXPECT_GT(medianOfFinite(reprojectionErrors(problem, truthPose(), Lens{0.0})), 1.0);
}

TEST(PoseRefinement, RecoversPoseAndDistortionFromAPerturbedStart) {
  RefinementProblem problem = problemFor(300, Lens{-0.05}, perturbed());
  const RefinementResult result = refinePose(problem);
  ASSERT_TRUE(result.solved);
  EXPECT_EQ(result.usedCorrespondences, 300);
  EXPECT_GT(result.medianErrorBefore, 5.0);
  EXPECT_LT(result.medianErrorAfter, 0.02);
  EXPECT_NEAR(result.lens.reference.k1, -0.05, 1e-3);
  EXPECT_LT(heldOutError(result, Lens{-0.05}), 0.1);
  EXPECT_EQ(result.pose.score, 0.25);  // the start's score travels with the pose
}

// Both coefficients of a lens as the real photographs show one (a strong r² term partly undone by r⁴),
// with the principal point off the image centre as a disc shifted on the sensor puts it.
TEST(PoseRefinement, RecoversTwoCoefficientsAndPoseAboutAnOffCentrePrincipalPoint) {
  for (const cv::Point2d shift : {cv::Point2d(0.0, 0.0), cv::Point2d(23.0, -17.0)}) {
    const Lens truth{-0.085, 0.03};
    RefinementProblem problem = problemFor(300, truth, perturbed());
    problem.referenceCamera.principalShift = problem.testCamera.principalShift = shift;
    // problemFor observes through the centred camera: observe again through the shifted one.
    CameraModel shifted = camera();
    shifted.principalShift = shift;
    const DistortionFrame frame = distortionFrame(shifted);
    const cv::Mat pinhole = undistortPixels(problem.referencePixels, truth, frame);
    const float planeZ = shifted.centre.at<float>(2) + shifted.focalLength;
    const cv::Mat sensor = liftToImagePlane(
        pixelsToSensor(pinhole, shifted.rows, shifted.cols, shifted.pixelSize, shift), planeZ);
    const EyePose pose = truthPose();
    const cv::Mat hits = intersectRaysWithEllipsoid(sensor, shifted.centre, pose.radii, pose.ellipsoidRotation);
    const cv::Mat projected = projectToImage(hits, pose.rotation + shifted.rotation, pose.translation + shifted.centre,
                                             shifted, shifted.rows, shifted.cols);
    problem.testPixels = distortPixels(projected.colRange(0, 2).clone(), truth, frame);
    const RefinementResult result = refinePose(problem);
    ASSERT_TRUE(result.solved);
    EXPECT_LT(result.medianErrorAfter, 0.02) << shift;
    EXPECT_NEAR(result.lens.reference.k1, truth.k1, 2e-3) << shift;
    EXPECT_NEAR(result.lens.reference.k2, truth.k2, 4e-3) << shift;
    const PoseParameters found = poseParameters(result.pose), expected = poseParameters(truthPose());
    for (int d = 0; d < 6; ++d) EXPECT_NEAR(found[d], expected[d], d < 3 ? 0.02 : 0.1) << shift << " value " << d;
  }
}

// A follow-up on another device: each camera's lens and the pose from a start with one lens for both,
// with the reference camera's lens estimated or known (a calibrated camera).
TEST(PoseRefinement, RecoversALensPerCameraAndPose) {
  const PairLenses truth(Lens{-0.085, 0.03}, Lens{-0.045, 0.005});
  for (const bool referenceKnown : {false, true}) {
    SCOPED_TRACE(referenceKnown ? "reference lens known" : "both lenses estimated");
    RefinementProblem problem = problemFor(300, truth, perturbed());
    problem.lensPerCamera = true;
    problem.referenceLensKnown = referenceKnown;
    problem.lens = referenceKnown ? PairLenses(truth.reference) : PairLenses(Lens{-0.06, 0.02});
    const RefinementResult result = refinePose(problem);
    ASSERT_TRUE(result.solved);
    EXPECT_LT(result.medianErrorAfter, 0.02);
    EXPECT_NEAR(result.lens.reference.k1, truth.reference.k1, 2e-3);
    EXPECT_NEAR(result.lens.reference.k2, truth.reference.k2, 4e-3);
    EXPECT_NEAR(result.lens.test.k1, truth.test.k1, 2e-3);
    EXPECT_NEAR(result.lens.test.k2, truth.test.k2, 4e-3);
    if (referenceKnown) {
      EXPECT_EQ(result.lens.reference, truth.reference);
    }
    EXPECT_LT(heldOutError(result, truth), 0.1);
  }
  // One lens for both cameras cannot explain them.
  const RefinementResult shared = refinePose(problemFor(300, truth, perturbed()));
  ASSERT_TRUE(shared.solved);
  EXPECT_GT(shared.medianErrorAfter, 0.5);
  EXPECT_TRUE(shared.lens.shared());
}

// k1 alone, as files without lensCoefficients estimate it: k2 stays where it started.
TEST(PoseRefinement, EstimatesK1AloneWhereK2IsHeld) {
  RefinementProblem problem = problemFor(300, Lens{-0.05, 0.0}, perturbed());
  problem.estimateK2 = false;
  const RefinementResult result = refinePose(problem);
  ASSERT_TRUE(result.solved);
  EXPECT_EQ(result.lens.reference.k2, 0.0);
  EXPECT_NEAR(result.lens.reference.k1, -0.05, 1e-3);
  EXPECT_LT(result.medianErrorAfter, 0.02);
}

// The fold guard: correspondences that a folding lens would explain best still give a lens that is
// one-to-one over the field of view.
TEST(PoseRefinement, AnEstimatedLensStaysOneToOne) {
  RefinementProblem problem = problemFor(300, Lens{-0.2, 0.0}, perturbed());
  problem.lens = Lens{-0.24, -0.1};
  const RefinementResult result = refinePose(problem);
  if (result.solved) {
    EXPECT_TRUE(lensIsOneToOne(result.lens.reference, distortionFrame(problem.referenceCamera)));
  }
}

TEST(PoseRefinement, OutliersDoNotPullTheSolution) {
  RefinementProblem problem = problemFor(300, Lens{-0.04}, perturbed());
  cv::RNG rng(3);
  for (int i = 0; i < 75; ++i) {  // a quarter of the correspondences point anywhere
    problem.testPixels.at<float>(i * 4, 0) = rng.uniform(100.0f, kSize - 100.0f);
    problem.testPixels.at<float>(i * 4, 1) = rng.uniform(100.0f, kSize - 100.0f);
  }
  const RefinementResult result = refinePose(problem);
  ASSERT_TRUE(result.solved);
  EXPECT_NEAR(result.lens.reference.k1, -0.04, 2e-3);
  EXPECT_LT(heldOutError(result, Lens{-0.04}), 0.2);
}

TEST(PoseRefinement, KnownDistortionStaysFixed) {
  RefinementProblem problem = problemFor(200, Lens{-0.06}, perturbed());
  problem.lens = Lens{-0.06, 0.0};
  problem.estimateDistortion = false;
  const RefinementResult result = refinePose(problem);
  ASSERT_TRUE(result.solved);
  EXPECT_EQ(result.lens.reference.k1, -0.06);
  EXPECT_LT(heldOutError(result, Lens{-0.06}), 0.1);
}

TEST(PoseRefinement, StaysInsideTheBox) {
  RefinementProblem problem = problemFor(200, Lens{-0.05}, perturbed());
  // A box that excludes the true translation X: the solution ends on its wall.
  problem.box[0] = makeSearchRangeBounds(0.35f, 0.6f);
  const RefinementResult result = refinePose(problem);
  ASSERT_TRUE(result.solved);
  EXPECT_GE(result.pose.translation.at<float>(0), 0.35f);
  EXPECT_LE(result.pose.translation.at<float>(0), 0.6f);
}

TEST(PoseRefinement, TooFewCorrespondencesLeaveTheStart) {
  const RefinementProblem problem = problemFor(5, Lens{-0.05}, perturbed());
  const RefinementResult result = refinePose(problem);
  EXPECT_FALSE(result.solved);
  EXPECT_EQ(poseParameters(result.pose), poseParameters(perturbed()));
  EXPECT_EQ(result.lens, Lens{});
}

// Starts along the turn-and-shift valley, each refined in full or screened first: never worse than the
// single refinement, the start's error kept as the error before, and the same answer whatever the
// number of threads.
TEST(PoseRefinement, SeveralStartsKeepTheBestAndDoNotDependOnTheThreads) {
  for (bool screened : {false, true}) {
    SCOPED_TRACE(screened ? "screened" : "each refined in full");
    RefinementProblem problem = problemFor(30, Lens{-0.05}, perturbed());
    const RefinementResult single = refinePose(problem);
    const std::vector<float> steps = {0.5f, 1.0f, 3.0f};
    const RefinementResult several = refinePoseFromSeveralStarts(problem, steps, screened);
    ASSERT_TRUE(several.solved);
    const double scale = std::max(0.5, single.lossScale);
    EXPECT_LE(robustCost(problem, several.pose, several.lens, scale),
              robustCost(problem, single.pose, single.lens, scale));
    EXPECT_EQ(several.medianErrorBefore, single.medianErrorBefore);
    omp_set_num_threads(1);
    const RefinementResult oneThread = refinePoseFromSeveralStarts(problem, steps, screened);
    omp_set_num_threads(omp_get_num_procs());
    EXPECT_EQ(poseParameters(oneThread.pose), poseParameters(several.pose));
    EXPECT_EQ(oneThread.lens, several.lens);
    // A box too narrow for any valley start leaves the single refinement.
    for (int axis : {3, 4}) problem.box[axis] = makeSearchRangeBounds(poseParameters(single.pose)[axis] - 0.1f,
                                                                       poseParameters(single.pose)[axis] + 0.1f);
    const RefinementResult boxed = refinePoseFromSeveralStarts(problem, steps, screened);
    EXPECT_EQ(poseParameters(boxed.pose), poseParameters(refinePose(problem).pose));
  }
}

// Other starts (as the initial eye): a refinement held on a wall of a narrower box is left for the
// start that reaches the lower cost in the wider one; without a better start the found solution stays;
// the answer does not depend on the threads.
TEST(PoseRefinement, OtherStartsReplaceTheFoundSolutionOnlyWhenTheyCostLess) {
  RefinementProblem problem = problemFor(30, Lens{-0.05}, perturbed());
  RefinementProblem walled = problem;
  walled.box[9] = makeSearchRangeBounds(3.0f, 5.0f);  // the true eye turns by 0° about x
  const RefinementResult found = refinePose(walled);
  ASSERT_TRUE(found.solved);
  const double scale = std::max(0.5, found.lossScale);
  const double foundCost = robustCost(problem, found.pose, found.lens, scale);

  const RefinementResult better = refinePoseFromStarts(problem, found, {found.pose, perturbed()});
  ASSERT_TRUE(better.solved);
  EXPECT_LT(robustCost(problem, better.pose, better.lens, scale), 0.5 * foundCost);
  EXPECT_LT(std::abs(poseParameters(better.pose)[9]), 1.0f);
  EXPECT_EQ(better.medianErrorBefore, found.medianErrorBefore);
  omp_set_num_threads(1);
  const RefinementResult oneThread = refinePoseFromStarts(problem, found, {found.pose, perturbed()});
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(poseParameters(oneThread.pose), poseParameters(better.pose));

  // Starts that refine to no lower cost, or not at all, leave the found solution as it was.
  PoseParameters away = poseParameters(found.pose);
  away[2] = 14.0f;  // a camera inside the eye: no ray of the test camera meets it as seen
  const RefinementResult same = refinePoseFromStarts(walled, found, {poseFromParameters(away, 0.0, 0.0f)});
  EXPECT_EQ(poseParameters(same.pose), poseParameters(found.pose));
  EXPECT_EQ(same.lens, found.lens);
  EXPECT_EQ(poseParameters(refinePoseFromStarts(problem, found, {}).pose), poseParameters(found.pose));
}

// Plain least squares over the correspondences the robust refinement counts as inliers: the mismatches
// stay out, every inlier counts fully (so their root mean square error is no larger than the robust
// solution's), and too few inliers leave the robust solution as it was.
TEST(PoseRefinement, LeastSquaresOverTheInliersLeavesTheMismatchesOut) {
  RefinementProblem problem = markedByHand(30, Lens{-0.05}, perturbed(), 5);
  for (int i : {3, 11, 19, 27}) problem.testPixels.at<float>(i, 0) += 40.0f;  // four mismatches
  const RefinementResult robust = refinePose(problem);
  ASSERT_TRUE(robust.solved);

  const InlierRefinement plain = refineOnInliers(problem, robust, 3.0);
  ASSERT_TRUE(plain.solved);
  EXPECT_EQ(plain.inliers, 26);
  EXPECT_EQ(plain.result.medianErrorBefore, robust.medianErrorBefore);
  const std::vector<double> robustErrors = reprojectionErrors(problem, robust.pose, robust.lens);
  const std::vector<double> plainErrors = reprojectionErrors(problem, plain.result.pose, plain.result.lens);
  double robustSum = 0.0, plainSum = 0.0;
  for (int i = 0; i < 30; ++i) {
    if (i % 8 == 3) {
      EXPECT_GT(plainErrors[i], 20.0) << i;  // the mismatches did not pull the solution
      continue;
    }
    robustSum += robustErrors[i] * robustErrors[i];
    plainSum += plainErrors[i] * plainErrors[i];
  }
  EXPECT_LE(plainSum, robustSum * (1.0 + 1e-6));
  EXPECT_NEAR(plain.rmsAfter, std::sqrt(plainSum / 26), 1e-9);
  EXPECT_LT(plain.rmsAfter, plain.rmsBefore);  // the perturbed start agreed far worse
  EXPECT_LT(heldOutError(plain.result, Lens{-0.05}), 2.0);  // worst of 50 held-out points, 1 px noise

  // A threshold that keeps fewer than eight correspondences leaves the robust solution.
  const InlierRefinement tooFew = refineOnInliers(problem, robust, 0.05);
  EXPECT_FALSE(tooFew.solved);
  EXPECT_EQ(poseParameters(tooFew.result.pose), poseParameters(robust.pose));
}

// Points marked by hand with a pixel of noise, one of them slipped by 40 px, refined again and again as
// the kept solution is: the fit of thirteen unknowns to so few points leaves residuals well below the
// noise, yet every marked point still agrees, and the slip stays out.
TEST(PoseRefinement, EveryFewNoisyPointAgreesButTheSlip) {
  for (int seed : {22, 30, 31, 33}) {
    RefinementProblem problem = markedByHand(11, Lens{-0.05}, perturbed(), seed);
    problem.testPixels.at<float>(4, 1) += 40.0f;
    RefinementResult robust = refinePose(problem);
    for (int again = 0; again < 3; ++again) {
      RefinementProblem from = problem;
      from.start = robust.pose;
      from.lens = robust.lens;
      robust = refinePose(from);
    }
    ASSERT_TRUE(robust.solved) << seed;
    const InlierRefinement plain = refineOnInliers(problem, robust, 3.0);
    EXPECT_EQ(plain.inliers, 10) << seed;
    EXPECT_GT(reprojectionErrors(problem, plain.result.pose, plain.result.lens)[4], 20.0) << seed;
  }
}

// Ten points marked with a pixel of noise leave thirteen unknowns a flat valley of eyes. The prior of the
// expected eye keeps the fit's eye near it; a prior without spreads changes nothing, and exact points
// (no noise to weigh the prior by) are fitted as well as without it.
TEST(PoseRefinement, EyePriorHoldsTheEyeThatFewNoisyPointsLeaveFree) {
  EyePrior expected;
  expected.centre = {12.0, 11.8, 12.2, 0.0, 0.0, 0.0};
  expected.spread = {1.0, 1.0, 1.0, 5.0, 5.0, 5.0};
  double awayWith = 0.0, awayWithout = 0.0;  // the eyes' distances from the expected one, in spreads
  for (int seed = 1; seed <= 6; ++seed) {
    RefinementProblem problem = markedByHand(10, Lens{-0.05}, perturbed(), seed);
    const RefinementResult robust = refinePose(problem);
    ASSERT_TRUE(robust.solved) << seed;
    const InlierRefinement without = refineOnInliers(problem, robust, 3.0);
    RefinementProblem unspread = problem;
    unspread.eyePrior.centre = expected.centre;
    EXPECT_EQ(poseParameters(refineOnInliers(unspread, robust, 3.0).result.pose),
              poseParameters(without.result.pose)) << seed;
    problem.eyePrior = expected;
    const InlierRefinement with = refineOnInliers(problem, robust, 3.0);
    ASSERT_TRUE(with.solved && without.solved) << seed;
    const PoseParameters held = poseParameters(with.result.pose), free = poseParameters(without.result.pose);
    for (int i = 0; i < 6; ++i) {
      awayWith += std::abs(held[6 + i] - expected.centre[i]) / expected.spread[i];
      awayWithout += std::abs(free[6 + i] - expected.centre[i]) / expected.spread[i];
    }
  }
  EXPECT_LT(awayWith, 0.5 * awayWithout);

  RefinementProblem exact = problemFor(10, Lens{-0.05}, perturbed());
  const RefinementResult robust = refinePose(exact);
  const double heldWithout = heldOutError(refineOnInliers(exact, robust, 3.0).result, Lens{-0.05});
  exact.eyePrior = expected;
  EXPECT_LT(heldOutError(refineOnInliers(exact, robust, 3.0).result, Lens{-0.05}), heldWithout + 0.05);
}

// The residuals evaluated together for all correspondences at the solver's point, and their automatic
// derivatives (the undistortion's derivatives in k1 and k2 among them), against central differences of each
// correspondence's own residual; the same on one thread and on several.
TEST(PoseRefinement, SharedEvaluationGivesEachResidualAndItsDerivatives) {
  const RefinementProblem problem = problemFor(40, Lens{-0.05}, perturbed());
  const PinholeTerms terms = pinholeTerms(camera());
  const PoseParameters p = poseParameters(perturbed());
  double pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) pose[d] = p[d];
  double lens[kLensDimensions] = {-0.035, 0.02};
  const double* parameters[2] = {pose, lens};
  std::vector<SymmetricReprojection> correspondences;
  for (int i = 0; i < problem.referencePixels.rows; ++i) {
    correspondences.push_back(
        {terms, terms,
         {problem.referencePixels.at<float>(i, 0), problem.referencePixels.at<float>(i, 1)},
         {problem.testPixels.at<float>(i, 0), problem.testPixels.at<float>(i, 1)}});
  }
  SharedEvaluation shared(correspondences, pose, lens);
  shared.PrepareForEvaluation(true, true);
  SharedEvaluation oneThread(correspondences, pose, lens);
  omp_set_num_threads(1);
  oneThread.PrepareForEvaluation(true, true);
  omp_set_num_threads(omp_get_num_procs());
  for (int i = 0; i < shared.size(); ++i) {
    ceres::NumericDiffCostFunction<SymmetricReprojection, ceres::CENTRAL, 4, kPoseDimensions, kLensDimensions> numeric(
        new SymmetricReprojection(correspondences[i]));
    double residual[3][4], poseJacobian[3][4 * kPoseDimensions], lensJacobian[3][4 * kLensDimensions];
    double* numericJacobians[2] = {poseJacobian[1], lensJacobian[1]};
    ASSERT_TRUE(SharedReprojection(shared, i).Evaluate(parameters, residual[0],
                                                       std::array<double*, 2>{poseJacobian[0], lensJacobian[0]}.data()));
    ASSERT_TRUE(numeric.Evaluate(parameters, residual[1], numericJacobians));
    ASSERT_TRUE(oneThread.read(i, residual[2], poseJacobian[2], lensJacobian[2]));
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(residual[0][r], residual[1][r], 1e-9) << "correspondence " << i;
      EXPECT_EQ(residual[0][r], residual[2][r]);
      for (int c = 0; c < kLensDimensions; ++c) {
        const double expected = lensJacobian[1][r * kLensDimensions + c];
        EXPECT_NEAR(lensJacobian[0][r * kLensDimensions + c], expected, 1e-4 * (1.0 + std::abs(expected)))
            << "d residual " << r << " / d k" << c + 1 << ", correspondence " << i;
        EXPECT_EQ(lensJacobian[0][r * kLensDimensions + c], lensJacobian[2][r * kLensDimensions + c]);
      }
      for (int d = 0; d < kPoseDimensions; ++d) {
        const double expected = poseJacobian[1][r * kPoseDimensions + d];
        EXPECT_NEAR(poseJacobian[0][r * kPoseDimensions + d], expected, 1e-4 * (1.0 + std::abs(expected)))
            << "d residual " << r << " / d pose " << d << ", correspondence " << i;
        EXPECT_EQ(poseJacobian[0][r * kPoseDimensions + d], poseJacobian[2][r * kPoseDimensions + d]);
      }
    }
  }
  // Residuals alone: no derivatives to read; and a correspondence whose ray misses the eye says so.
  correspondences.push_back({terms, terms, {1e6, 1e6}, {kSize / 2.0, kSize / 2.0}});
  SharedEvaluation plain(correspondences, pose, lens);
  plain.PrepareForEvaluation(false, true);
  double residual[4], derivatives[4 * kPoseDimensions];
  EXPECT_TRUE(plain.read(0, residual, nullptr, nullptr));
  EXPECT_FALSE(plain.read(0, residual, derivatives, nullptr)) << "no derivatives were evaluated";
  EXPECT_FALSE(plain.read(plain.size() - 1, residual, nullptr, nullptr));
}

// With a lens per camera, the derivatives with respect to the test camera's own lens block, against
// central differences of the residual over (pose, reference lens, test lens).
TEST(PoseRefinement, SharedEvaluationGivesTheDerivativesOfEachCamerasLens) {
  const RefinementProblem problem = problemFor(20, PairLenses(Lens{-0.05}, Lens{-0.03, 0.01}), perturbed());
  const PoseParameters p = poseParameters(perturbed());
  double pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) pose[d] = p[d];
  double lens[kLensDimensions] = {-0.045, 0.005}, testLens[kLensDimensions] = {-0.035, 0.02};
  const double* parameters[3] = {pose, lens, testLens};
  const std::vector<SymmetricReprojection> correspondences = reprojectionTerms(problem);
  SharedEvaluation shared(correspondences, pose, lens, testLens);
  shared.PrepareForEvaluation(true, true);
  const SharedReprojection block(shared, 0);
  ASSERT_EQ(block.parameter_block_sizes(), (std::vector<int32_t>{kPoseDimensions, kLensDimensions, kLensDimensions}));
  for (int i = 0; i < shared.size(); ++i) {
    ceres::NumericDiffCostFunction<SymmetricReprojection, ceres::CENTRAL, 4, kPoseDimensions, kLensDimensions,
                                   kLensDimensions>
        numeric(new SymmetricReprojection(correspondences[i]));
    double residual[2][4], poseJacobian[2][4 * kPoseDimensions], lensJacobian[2][4 * kLensDimensions],
        testJacobian[2][4 * kLensDimensions];
    double* automatic[3] = {poseJacobian[0], lensJacobian[0], testJacobian[0]};
    double* numericJacobians[3] = {poseJacobian[1], lensJacobian[1], testJacobian[1]};
    ASSERT_TRUE(SharedReprojection(shared, i).Evaluate(parameters, residual[0], automatic));
    ASSERT_TRUE(numeric.Evaluate(parameters, residual[1], numericJacobians));
    for (int k = 0; k < 4 * kLensDimensions; ++k) {
      EXPECT_NEAR(lensJacobian[0][k], lensJacobian[1][k], 1e-4 * (1.0 + std::abs(lensJacobian[1][k])));
      EXPECT_NEAR(testJacobian[0][k], testJacobian[1][k], 1e-4 * (1.0 + std::abs(testJacobian[1][k])));
    }
    for (int k = 0; k < 4 * kPoseDimensions; ++k) {
      EXPECT_NEAR(poseJacobian[0][k], poseJacobian[1][k], 1e-4 * (1.0 + std::abs(poseJacobian[1][k])));
    }
  }
}

}  // namespace
}  // namespace veldor
