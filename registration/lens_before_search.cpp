/*
 * Measures a test image's lens at its RANSAC start. It estimates translation and rotation on the
 * initial eye, then refines the pose and the lens within the stage box about that start. startLens
 * comes back unchanged unless both steps succeed.
 */
#include "registration/lens_before_search.h"

#include "pose/pose_refinement.h"
#include "pose/ransac_initialisation.h"
#include "pose/stage_ranges.h"
#include "registration/swarm_refinement.h"

namespace veldor {

PairLenses lensAtRansacStart(const RegistrationOptions& options, const Correspondences& observed,
                             const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                             const CameraModel& testCamera, const PairLenses& startLens, std::uint64_t seed) {
  // The estimate sets translation and rotation; the eye is the initial one.
  EyePose start = initialEyePose(options.initialEyeRadii);
  if (estimateStartPose(referenceSet, testSet, referenceCamera, options.ransac, start, seed) != StartOutcome::Found) {
    return startLens;
  }
  const RefinementProblem problem =
      refinementProblem(options, observed, referenceCamera, testCamera, start,
                        buildStageRanges({start}, options.refinement.ranges).at(0), startLens);
  const RefinementResult result = refinePose(problem);
  // The negated comparison keeps startLens when either median is NaN or when the error did not
  // drop.
  if (!result.solved || !(result.medianErrorAfter < result.medianErrorBefore)) return startLens;
  return result.lens;
}

}  // namespace veldor
