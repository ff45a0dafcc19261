#pragma once
// The plain formulation of the objective, kept as the reference that the fast objective must match:
// one RegistrationCase per particle, both point lists cast through backProjectCorrespondences, a full
// sort of the distances.

#include "pose/objective.h"

namespace veldor {

/// Returns the same quantity as evaluateParticle (trimmed sum of distances in eye units, as float),
/// computed with matrices: the pose from the swarm's box, backProjectCorrespondences of a case built
/// from the context's entry `swarmIndex`, distances sorted ascending with NaN last, the kept smallest
/// summed in double in ascending order.
float evaluateParticleReference(const ObjectiveContext& context, const float position[kPoseDimensions], int swarmIndex);

}  // namespace veldor
