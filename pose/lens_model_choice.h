#pragma once
// One lens for both cameras, or a lens per camera: the choice for one registration from its own
// correspondences. Two photographs of one camera share a lens; a follow-up visit on another device does
// not, and one lens then leaves errors that grow towards the rim. A lens per camera always explains the
// pixels at least as well, so it must buy more than its extra coefficients' worth: the choice is the
// Bayesian information criterion with the robust cost read as the negative log-likelihood of
// Cauchy-distributed errors at the shared solution's loss scale, i.e. the lens per camera is chosen when
// it lowers that cost by more than (extra coefficients / 2) · ln(correspondences).

#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "pose/pose_refinement.h"

namespace veldor {

/// What the choice found for one registration.
struct LensModelChoice {
  RefinementResult perCamera;  // the refinement with a lens per camera, from the shared solution
  int extraCoefficients = 0;   // the coefficients of the test camera's own lens
  double scale = 0.0;          // the loss scale (pixels) both costs are taken at: the shared solution's
  double sharedCost = 0.0;     // robust cost of the shared solution
  double perCameraCost = 0.0;  // robust cost of the solution with a lens per camera
  double threshold = 0.0;      // the fall in cost the extra coefficients must buy
  bool lensPerCamera = false;  // the lens per camera is chosen (perCamera solved and the fall exceeds threshold)
};

/// Returns the choice for the registration at `pose` with one lens `shared` for both cameras, `problem`
/// giving its correspondences, cameras, box and what is estimated (lensPerCamera must be false; with the
/// lens known, only the test camera's own lens is estimated then). The loss scale is 1.4826 × the median
/// symmetric error at the shared solution (at least 0.5 px), as the refinement's is; the lens per camera is
/// refined once from the shared solution, the test camera's lens starting from the shared one.
LensModelChoice chooseLensModel(const RefinementProblem& problem, const EyePose& pose, const Lens& shared);

}  // namespace veldor
