#pragma once
// Refinement of a found pose, and optionally of the cameras' radial distortion (k1 and k2 of one lens
// shared by both cameras, or of a lens per camera), by robust nonlinear least squares on the symmetric
// pixel reprojection error of the correspondences.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "pose/eye_prior.h"
#include "pose/eye_reprojection.h"
#include "pose/pose_parameters.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// One registration to refine. Pixels are as observed: the reference points in the reference image,
/// the test points in the test image's own pixel frame (not carried into the reference camera).
struct RefinementProblem {
  cv::Mat referencePixels;  // N x >=2 CV_32F
  cv::Mat testPixels;       // N x >=2 CV_32F, row i pairs with row i of referencePixels
  CameraModel referenceCamera;
  CameraModel testCamera;
  EyePose start;
  PoseBox box;                    // absolute bounds of the twelve values (the last stage's box)
  PairLenses lens;                // distortion to start from, or the known one
  bool estimateDistortion = true; // false: the lenses stay as given
  bool estimateK2 = true;         // with estimateDistortion, false: k2 stays as given and k1 alone is estimated
  // Each camera has a lens of its own (lens.test apart from lens.reference); false: the cameras share
  // lens.reference and lens.test is not used.
  bool lensPerCamera = false;
  bool referenceLensKnown = false;  // with lensPerCamera: lens.reference stays as given, lens.test is estimated
  // With lensPerCamera, the spread (k1, k2) expected between the two cameras' lenses: the difference
  // costs as much as a residual of the loss's scale times (difference / spread). Fundus lenses lie
  // within about −0.10..−0.03 in k1 and 0..0.05 in k2, so 0.05 lets any two devices' lenses apart at
  // little cost, yet holds them together where the correspondences cannot tell them apart (few, or a
  // small overlap). Zero: no such cost.
  Lens lensDifferenceSpread{0.05, 0.05};
  bool robust = true;             // false: plain least squares, every correspondence counts fully
  EyePrior eyePrior;              // added to the cost when its weight is above 0
};

/// What the refinement found. Errors are symmetric reprojection errors in pixels: for a correspondence,
/// the root mean square of its two pixel residuals (test side and reference side).
struct RefinementResult {
  EyePose pose;           // refined pose; score and error copied from the start pose
  PairLenses lens;        // refined (or the given) distortion
  int usedCorrespondences = 0;  // those whose rays met the eye at the start
  double medianErrorBefore = 0.0;
  double medianErrorAfter = 0.0;
  double lossScale = 0.0;  // scale (pixels) of the robust loss in the last round
  bool solved = false;     // false: nothing could be refined, the start pose is returned
};

/// Returns the pose (and lens) minimising the robust sum of squared symmetric reprojection residuals,
/// within the box, starting from problem.start. The loss is Cauchy's, its scale 1.4826 × the median
/// error of the current solution (at least 0.5 px), re-estimated over up to three rounds; without
/// `robust`, one round of plain least squares. An estimated lens is held one-to-one over the cameras'
/// fields of view (a lens that still folds there leaves the result unsolved).
RefinementResult refinePose(const RefinementProblem& problem);

/// Returns the best (lowest robustCost at the first refinement's loss scale) of refinePose from
/// problem.start and from starts along the valley in which a turn of the camera and a shift of it trade
/// off: the refined pose's rotation about x, then about y, moved by ± each of valleyStepsDegrees with the
/// translation alone refitted to the pixels (lens held), each then refined in full; `screened`: each
/// runs five solver iterations per round, and only the one of lowest cost then is refined in full.
/// Starts that leave the box are skipped.
RefinementResult refinePoseFromSeveralStarts(const RefinementProblem& problem,
                                            const std::vector<float>& valleyStepsDegrees = {3.0f},
                                            bool screened = false);

/// Returns `found` (a refinement of `problem`) or the refinePose of `problem` from one of `starts` (lens
/// from found.lens, within problem.box), whichever has the lowest robustCost at found's loss scale; the
/// starts run side by side and the choice does not depend on the threads. Its median error before is
/// found's.
RefinementResult refinePoseFromStarts(const RefinementProblem& problem, const RefinementResult& found,
                                      const std::vector<EyePose>& starts);

/// A plain least-squares refinement over the correspondences a robust one counts as inliers, with the
/// root mean square of their symmetric errors (pixels) at the problem's start and at the result.
struct InlierRefinement {
  RefinementResult result;
  int inliers = 0;
  double rmsBefore = 0.0;  // at problem.start with problem.lens
  double rmsAfter = 0.0;   // at the result
  bool solved = false;     // false: too few inliers or no solution, the result is `found` unchanged
};

/// Returns the plain least-squares refinePose of `problem` from found's pose and lens over the
/// correspondences whose error at `found` is at most inlierScales × found's loss scale (at least 0.5 px;
/// the scale widened by 1 + 5 / (2 × correspondences − unknowns), as few correspondences fitted by
/// fourteen unknowns leave residuals well below their noise), each counting fully: the efficient
/// estimate once the mismatches are known. It needs eight such correspondences. Where problem.eyePrior has spreads, the prior counts at the weight of the noise the
/// inliers show (1.4826 × their median error at `found`, pixels). The result's medians are over all
/// correspondences, the one before being found's; the root mean square errors are the inliers' alone.
InlierRefinement refineOnInliers(const RefinementProblem& problem, const RefinementResult& found, double inlierScales);

/// Returns the robust cost of the correspondences at `pose` with distortion `lens`: the sum over them of
/// log(1 + (e / scale)²), e the symmetric reprojection error and scale in pixels; a correspondence the
/// pose cannot map counts as an error of a hundred scales.
double robustCost(const RefinementProblem& problem, const EyePose& pose, const PairLenses& lens, double scale);

/// Returns the symmetric reprojection error (pixels) of every correspondence at `pose` with
/// distortion `lens`; NaN where a ray misses the eye or a hit lies behind a camera.
std::vector<double> reprojectionErrors(const RefinementProblem& problem, const EyePose& pose,
                                       const PairLenses& lens);

/// Returns how many lens coefficients the problem estimates: 0 with the lenses known, else 1 or 2 per
/// estimated lens (k1, or k1 and k2).
int estimatedLensCoefficients(const RefinementProblem& problem);

/// Returns the reprojection terms of the problem's correspondences, in their order, leaving out those
/// with a coordinate that is not finite.
std::vector<SymmetricReprojection> reprojectionTerms(const RefinementProblem& problem);

/// Returns the terms of a camera of the run for the reprojection (focal length in pixels, principal
/// point, centre z, the distortion frame of its image).
PinholeTerms pinholeTerms(const CameraModel& camera);

/// Returns the median of the finite values (NaN when there are none).
double medianOfFinite(std::vector<double> values);

}  // namespace veldor
