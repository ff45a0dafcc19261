#pragma once
// After the last stage of a swarm run: every swarm's best pose refined, with the cameras' lens
// distortion, on the pixel error of its correspondences.

#include "app/observed_correspondences.h"
#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "io/run_config.h"
#include "imaging/image_set.h"
#include "pose/pose_parameters.h"
#include "pose/pose_refinement.h"

#include <iosfwd>
#include <string>

namespace veldor {

/// A swarm's pose after refinement: the pose (its score the mean kept correspondence distance at the
/// refined pose, eye units), the lens, and the median symmetric reprojection errors
/// (pixels) before and after.
struct RefinedSolution {
  EyePose pose;
  PairLenses lens;
  double medianErrorBefore = 0.0;
  double medianErrorAfter = 0.0;
  bool solved = false;
  bool improved = false;  // the pixels agree better than at the search's pose
};

/// Returns the search's own measure of `pose` for one test image: the mean kept distance (eye units)
/// between the eye points of the sets' sensor points, cast by the reference camera and the posed test
/// camera (meanKeptDistance with config.objFuncPercentage).
double solutionScore(const RunConfig& config, const EyePose& pose, const CameraModel& testCamera,
                     const ImageSet& referenceSet, const ImageSet& testSet);

/// Returns the refinement problem of one test image's observed correspondences from `start` within `box`
/// (robust loss), with the lenses of the run's configuration: known ones held (knownLens(config)), the
/// others estimated from `startLens`, a lens per camera with config.lensPerCamera.
RefinementProblem refinementProblem(const RunConfig& config, const ObservedCorrespondences& observed,
                                    const CameraModel& referenceCamera, const CameraModel& testCamera,
                                    const EyePose& start, const PoseBox& box, const PairLenses& startLens = {});

/// Returns the refinement of `swarmPose` for one test image within `box` (the last stage's box),
/// estimating the lens from `startLens` unless config.hasLensDistortion (then knownLens(config) stays;
/// with config.lensPerCamera it is the reference camera's, and the test camera's own is estimated). The
/// observations are the pixels the cameras saw; the sets' sensor points score the refined pose.
/// `improved` says whether the median error fell.
/// With `severalStarts` the refinement also starts along the turn-and-shift valley and keeps the best
/// (refinePoseFromSeveralStarts, the starts screened first). With 40 correspondences or fewer it then
/// takes five steps along the valley instead of one, each refined in full, starts also from the initial
/// eye (straight, and turned by ± the first stage's half-width about each axis, within the first stage's
/// box around it as well), keeps the lowest robust cost, and ends with plain least squares over the
/// correspondences within three loss scales, the eye held near the initial one by a prior (each value
/// spread by the first stage's half-width); `improved` then says whether their root mean square error
/// fell from the search's pose. Prints one line naming the test image, the label and the errors to `out`.
RefinedSolution refineSwarmPose(const RunConfig& config, const ObservedCorrespondences& observed,
                                const ImageSet& referenceSet, const ImageSet& testSet,
                                const CameraModel& referenceCamera, const CameraModel& testCamera,
                                const EyePose& swarmPose, const PoseBox& box, const PairLenses& startLens,
                                const std::string& swarmLabel, std::ostream& out, bool severalStarts = false);

}  // namespace veldor
