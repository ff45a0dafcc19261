/*
 * Scores candidate poses for each swarm. A particle's position is denormalised through the swarm's
 * box and turned into pose terms, and its score is the trimmed sum of the correspondence
 * distances. prepareObjectiveContext caches each swarm's prepared correspondences, which are
 * reused only while they still match. scoreSwarmCpu spreads one swarm's particles over OpenMP
 * threads and reports the timing to the calling thread's CoreShare.
 */
#include "pose/objective.h"

#include "pose/core_share.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace veldor {

namespace {

PreparedCorrespondences prepareSwarm(const ObjectiveContext& context, int k) {
  return prepareCorrespondences(context.referenceImages[k].sensorPoints, context.testImages[k].sensorPoints,
                                context.cameras[k], context.options.keptFraction);
}

// Throws std::out_of_range unless k indexes ranges, cameras and both image lists, so a shorter
// list is caught here rather than read out of bounds.
void checkSwarmIndex(const ObjectiveContext& context, int k) {
  const int swarms = static_cast<int>(context.ranges.size());
  if (k < 0 || k >= swarms || k >= static_cast<int>(context.cameras.size()) ||
      k >= static_cast<int>(context.referenceImages.size()) || k >= static_cast<int>(context.testImages.size())) {
    throw std::out_of_range("objective: swarm index " + std::to_string(k) + " has no complete context entry");
  }
}

// The context's prepared entry for swarm k when it is there, else `local` filled on the spot.
const PreparedCorrespondences& preparedFor(const ObjectiveContext& context, int k,
                                           PreparedCorrespondences& local) {
  // The cached entry is reused only when its counts match the current sensor points and kept
  // fraction; otherwise `local`, owned by the caller's frame, is filled and returned by reference.
  checkSwarmIndex(context, k);
  if (k < static_cast<int>(context.prepared.size()) &&
      context.prepared[k].count == correspondenceCount(context, k) &&
      context.prepared[k].kept == keptCount(context.prepared[k].count, context.options.keptFraction)) {
    return context.prepared[k];
  }
  local = prepareSwarm(context, k);
  return local;
}

// The score of one particle on prepared correspondences.
float scorePrepared(const PreparedCorrespondences& prepared, const std::array<SearchRange, kPoseDimensions>& box,
                    const float position[kPoseDimensions], ObjectiveScratch& scratch) {
  // The buffers only grow, so a scratch reused across particles allocates only when it first meets
  // a larger swarm.
  if (scratch.distances.size() < static_cast<std::size_t>(prepared.count)) {
    scratch.distances.resize(static_cast<std::size_t>(prepared.count));
  }
  scratch.selection.reserve(prepared.count);
  float pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    pose[d] = kernel::denormalise(position[d], box[d].lowerBound, box[d].upperBound);
  }
  kernel::PoseTerms terms;
  kernel::buildPoseTerms(pose, prepared.cameraCentre, terms);
  computeDistances(terms, prepared, scratch.distances.data());
  return static_cast<float>(trimmedSum(scratch.distances.data(), prepared.count, prepared.kept, scratch.selection));
}

}  // namespace

void prepareObjectiveContext(ObjectiveContext& context) {
  // Cleared first so that entry k always belongs to swarm k.
  context.prepared.clear();
  const int swarms = static_cast<int>(context.ranges.size());
  for (int k = 0; k < swarms; ++k) {
    checkSwarmIndex(context, k);
    context.prepared.push_back(prepareSwarm(context, k));
  }
}

float evaluateParticle(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex) {
  // A fresh scratch, so this overload allocates its buffers on every call.
  ObjectiveScratch scratch;
  return evaluateParticle(context, position, swarmIndex, scratch);
}

float evaluateParticle(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex,
                       ObjectiveScratch& scratch) {
  PreparedCorrespondences local;
  const PreparedCorrespondences& prepared = preparedFor(context, swarmIndex, local);
  return scorePrepared(prepared, context.ranges[swarmIndex], position, scratch);
}

void scoreSwarmCpu(const ObjectiveContext& context, const std::vector<Particle>& particles, int swarmIndex,
                   std::vector<float>& scores) {
  // Resized before the empty check so that scores always matches the particle count.
  scores.resize(particles.size());
  if (particles.empty()) return;
  PreparedCorrespondences local;
  const PreparedCorrespondences& prepared = preparedFor(context, swarmIndex, local);
  const auto& box = context.ranges[swarmIndex];
  const int n = static_cast<int>(particles.size());
  // On a shared machine the call keeps to as many threads as actually run (see CoreShare), and the
  // particles are dealt out in small chunks, so a thread that starts late finds less work left.
  CoreShare& share = callingThreadCoreShare();
  const int threads = share.threadsForNextCall(omp_get_max_threads());
  // This gives about eight chunks per thread: 1000 particles on 4 threads give chunks of 31, and
  // fewer than 8 × threads particles give chunks of 1.
  const int chunk = std::max(1, n / (8 * threads));
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads)
  {
    // Each thread has its own scratch and writes only its own score slots, so the loop needs no
    // locking.
    ObjectiveScratch scratch;
#pragma omp for schedule(dynamic, chunk)
    for (int j = 0; j < n; ++j) {
      const NormalisedPosition position = particles[j].position;
      scores[j] = scorePrepared(prepared, box, position.data(), scratch);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Work is particles × correspondences, counting at least one correspondence so that an empty
  // swarm still records nonzero work.
  share.record(threads, static_cast<double>(n) * static_cast<double>(std::max(prepared.count, 1)), seconds);
}

int correspondenceCount(const ObjectiveContext& context, int swarmIndex) {
  checkSwarmIndex(context, swarmIndex);
  return context.referenceImages[swarmIndex].sensorPoints.rows;
}

}  // namespace veldor
