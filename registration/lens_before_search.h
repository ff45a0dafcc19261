#pragma once
// The lens measured before the search: a search on distorted correspondences can settle in the wrong
// place, so with refinement on and the lens unknown the correspondences are corrected for a first
// measure of it, taken at the RANSAC start, before the first swarm run.

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "imaging/image_set.h"
#include "registration/registration_options.h"

#include <cstdint>

namespace veldor {

/// Returns the lenses at the RANSAC start of one test image: the start pose estimated from the sets'
/// correspondences on the initial eye (generator seeded with `seed`), then pose and the lenses the
/// options estimate refined robustly on the observed pixels within the refinement's box about that
/// pose, from `startLens`. Returns `startLens` when there is no plausible start or the refinement
/// explains the pixels no better than the start.
PairLenses lensAtRansacStart(const RegistrationOptions& options, const Correspondences& observed,
                             const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                             const CameraModel& testCamera, const PairLenses& startLens, std::uint64_t seed);

}  // namespace veldor
