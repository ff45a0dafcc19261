#pragma once
// The bodies of the module's three kernels, written once for the CUDA kernels and for the emulated
// device on the CPU. Each body receives the launch indices (block, block size, grid, thread) as plain
// values and the search box as a pointer, so the emulation runs exactly the code the device runs,
// over exactly the same indices, surplus threads of the last blocks included.
//
// Plain C++ (VELDOR_HD marks host and device functions under nvcc).

#include "kernel/correspondence_kernel.h"

namespace veldor::gpu {

/// Four floats of one point (x, y, z, 1); only x, y and z are read.
struct alignas(16) Float4 {
  float x, y, z, w;
};

/// One launch dimension or index (the same layout as CUDA's dim3 / uint3).
struct Dim3 {
  unsigned x = 1, y = 1, z = 1;
};

/// Returns the element index of a thread of a two-dimensional grid of one-dimensional blocks:
/// (block.y × grid.x + block.x) × blockSize.x + thread.x, in 32-bit signed arithmetic.
VELDOR_HD inline int flattenedIndex2d(Dim3 block, Dim3 blockSize, Dim3 grid, Dim3 thread) {
  return (static_cast<int>(block.y) * static_cast<int>(grid.x) + static_cast<int>(block.x)) *
             static_cast<int>(blockSize.x) +
         static_cast<int>(thread.x);
}

/// Scores one (particle, correspondence) pair: element i = p × nPoints + j of pDistances receives the
/// distance (eye units) between the eye-surface hits of correspondence j's reference and test rays
/// under particle p's pose (NaN when a ray misses). `range` holds lower, upper of each of the
/// kPoseDimensions pose parameters. Threads with i ≥ nParticles × nPoints write nothing.
VELDOR_HD inline void getDistancesBody(Dim3 block, Dim3 blockSize, Dim3 grid, Dim3 thread,
                                       const float* range, float* pDistances,
                                       const Float4* pReferencePoints, const Float4* pTestPoints,
                                       const float* pPositions, Float4 cameraCentre, int nParticles,
                                       int nPoints) {
  const int i = flattenedIndex2d(block, blockSize, grid, thread);
  if (i >= nParticles * nPoints) return;
  const int p = i / nPoints;
  const int j = i % nPoints;

  // Every thread rebuilds its particle's pose terms: no shared memory, no synchronisation.
  float pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    pose[d] = kernel::denormalise(pPositions[kPoseDimensions * p + d], range[2 * d], range[2 * d + 1]);
  }
  const kernel::Vec3 centre{cameraCentre.x, cameraCentre.y, cameraCentre.z};
  kernel::PoseTerms terms;
  kernel::buildPoseTerms(pose, centre, terms);

  const Float4 reference = pReferencePoints[j];
  const Float4 test = pTestPoints[j];
  const kernel::Vec3 referenceDirection =
      kernel::unitDirection(centre, kernel::Vec3{reference.x, reference.y, reference.z});
  const kernel::Vec3 testDirection =
      kernel::unitDirection(centre, kernel::Vec3{test.x, test.y, test.z});
  pDistances[i] = kernel::correspondenceDistance(terms, referenceDirection, testDirection);
}

/// Writes the segment offsets: element i (< count) of pKeys receives i × stride. One-dimensional
/// index block.x × blockSize.x + thread.x.
VELDOR_HD inline void generateSegmentedSortKeysBody(Dim3 block, Dim3 blockSize, Dim3 /*grid*/,
                                                    Dim3 thread, int* pKeys, int count,
                                                    int stride) {
  const int i = static_cast<int>(block.x) * static_cast<int>(blockSize.x) +
                static_cast<int>(thread.x);
  if (i < count) pKeys[i] = i * stride;
}

/// Zeroes every value whose position within its (sorted) particle segment is kept or more, so the
/// segmented sum adds the `kept` smallest values of each particle. Same indices as the scoring body.
VELDOR_HD inline void invalidatePercentileBody(Dim3 block, Dim3 blockSize, Dim3 grid, Dim3 thread,
                                               float* pValues, int nParticles, int nPoints,
                                               int kept) {
  const int i = flattenedIndex2d(block, blockSize, grid, thread);
  if (i >= nParticles * nPoints) return;
  if (i % nPoints >= kept) pValues[i] = 0.0f;
}

}  // namespace veldor::gpu
