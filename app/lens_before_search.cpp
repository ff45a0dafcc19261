/*
 * Measures the lenses before the swarm search. It estimates a RANSAC start pose, then refines pose
 * and lenses inside the first stage's box about that pose. The refined lenses are kept only when
 * they lower the median error.
 */
#include "app/lens_before_search.h"

#include "app/ransac_start.h"
#include "app/swarm_refinement.h"
#include "pose/pose_refinement.h"
#include "pose/ransac_initialisation.h"
#include "pose/stage_ranges.h"

namespace veldor {

PairLenses lensAtRansacStart(const RunConfig& config, const ObservedCorrespondences& observed,
                             const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                             const CameraModel& testCamera, const PairLenses& startLens, std::uint64_t seed) {
  // The estimate sets translation and rotation; the eye is the initial one.
  EyePose start = initialEyePose(config.initialEyeRadii);
  if (estimateStartPose(referenceSet, testSet, referenceCamera, ransacOptions(config), start, seed) !=
      StartOutcome::Found) {
    return startLens;
  }
  // The box comes from the first stage's search ranges centred on the single start pose; at(0)
  // throws std::out_of_range if no box is built.
  const RefinementProblem problem =
      refinementProblem(config, observed, referenceCamera, testCamera, start,
                        buildStageRanges({start}, config.searchSpaceRange[0]).at(0), startLens);
  const RefinementResult result = refinePose(problem);
  // Written as !(after < before) so that a tie or a NaN median also falls back to startLens.
  if (!result.solved || !(result.medianErrorAfter < result.medianErrorBefore)) return startLens;
  return result.lens;
}

}  // namespace veldor
