#pragma once
// The lens measured before the search: a search on distorted correspondences can settle in the wrong
// place, so with refinement on and the lens unknown the correspondences are corrected for a first
// measure of it, taken at the RANSAC start, before the first swarm run.

#include "app/observed_correspondences.h"
#include "io/run_config.h"
#include "geometry/camera_model.h"
#include "imaging/image_set.h"

#include <cstdint>

namespace veldor {

/// Returns the lenses at the RANSAC start of one test image: the start pose estimated from the sets'
/// correspondences on the initial eye (generator seeded with `seed`), then pose and the lenses the
/// configuration estimates refined robustly on the observed pixels within the first stage's box about
/// that pose, from `startLens`. Returns `startLens` when there is no plausible start or the refinement
/// explains the pixels no better than the start.
PairLenses lensAtRansacStart(const RunConfig& config, const ObservedCorrespondences& observed,
                             const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                             const CameraModel& testCamera, const PairLenses& startLens, std::uint64_t seed);

}  // namespace veldor
