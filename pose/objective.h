#pragma once
// The distance objective: how far apart the two eye-surface points of each correspondence land under
// a candidate pose, summed over the best-agreeing fraction of the correspondences. Smaller is better.

#include "geometry/camera_model.h"
#include "imaging/image_set.h"
#include "kernel/kept_count.h"
#include "pose/prepared_correspondences.h"
#include "pose/search_options.h"
#include "pose/search_range.h"
#include "pose/swarm.h"
#include "pose/trimmed_sum.h"

#include <array>
#include <vector>

namespace veldor {

/// Everything the objective needs for one PSO stage, one entry per swarm (test image) in swarm order.
/// `prepared` caches the per-swarm ray directions; prepareObjectiveContext fills it, and the functions
/// below prepare a temporary copy when it is missing.
struct ObjectiveContext {
  std::vector<PoseBox> ranges;
  std::vector<CameraModel> cameras;
  std::vector<ImageSet> referenceImages;
  std::vector<ImageSet> testImages;
  SearchOptions options;
  std::vector<PreparedCorrespondences> prepared;
};

/// Fills context.prepared from the sensor points, cameras and kept fraction of the context
/// (replacing what was there). Call again after changing any of them.
void prepareObjectiveContext(ObjectiveContext& context);

/// Returns the trimmed sum (eye units, not normalised) of swarm `swarmIndex`'s correspondence distances
/// under the pose at the normalised `position` (twelve values, search order) mapped through the
/// swarm's box: the sum in double of the keptCount smallest distances, as float. NaN distances rank
/// last; the result is NaN when one of them is kept.
float evaluateParticle(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex);

/// Per-thread working memory of the objective, sized on first use and reused for every particle.
struct ObjectiveScratch {
  std::vector<float> distances;
  TrimmedSumWorkspace selection;
};

/// As above with caller-provided working memory: allocates nothing when the context is prepared and
/// the scratch has been used for N correspondences before.
float evaluateParticle(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex,
                       ObjectiveScratch& scratch);

/// Fills scores[j] (resized to the particle count) with evaluateParticle of particle j's position,
/// in parallel over particles (OpenMP; one thread or all, whichever the calling thread's CoreShare
/// finds faster on this machine just now); the result does not depend on the thread count.
void scoreSwarmCpu(const ObjectiveContext& context, const std::vector<Particle>& particles, int swarmIndex,
                   std::vector<float>& scores);

/// Returns the number of correspondences N of swarm `swarmIndex` (rows of its reference sensor points).
int correspondenceCount(const ObjectiveContext& context, int swarmIndex);

}  // namespace veldor
