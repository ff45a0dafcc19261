#pragma once
// particleActivityGpu: scores a batch of particles of one swarm on a device and returns one trimmed
// sum per particle (the sum of the kept smallest correspondence distances, not yet normalised). The
// host side is written once over veldor::gpu::Device, so the CUDA device and its CPU emulation run
// the same orchestration: buffers, range upload, grid shape, segment keys, sort, trimming and sum.
// Plain C++: CUDA stays inside gpu/*.cu.

#include "gpu/device_interface.h"
#include "gpu/vector1.h"
#include "kernel/kept_count.h"
#include "kernel/pose_dimensions.h"

#include <cstddef>

namespace veldor::gpu {

/// The device arrays one PSO stage reuses for every batch, swarm and generation. They only grow and
/// are freed, last field first, when the instance (hWorkBuffers) is destroyed.
struct WorkBuffers {
  /// Empty buffers on `device`, which must outlive them.
  explicit WorkBuffers(Device& device);

  Device& device() const { return *m_pDevice; }

  Device* m_pDevice;
  cuda::Vector1<float> m_hPositions;         // batch × 12 normalised positions
  cuda::Vector1<Float4> m_hReferencePoints;  // N reference sensor points
  cuda::Vector1<Float4> m_hTestPoints;       // N test sensor points
  cuda::Vector1<float> m_hSums;              // batch trimmed sums
  cuda::Vector1<float> m_hDistances;         // batch × N distances, particle-major
  cuda::Vector1<float> m_hSortedDistances;   // the same, sorted within each particle's segment
  cuda::Vector1<int> m_hKeys;                // batch + 1 segment offsets i × N
  cuda::Vector1<unsigned char> m_hAcc;       // temporary storage of the sort and the sum
};

/// Threads per block of the element-wise kernels.
constexpr int kBlockSize = 128;
/// Largest grid extent used in x before the grid grows in y.
constexpr int kMaxGridX = 65535;

/// Uploads the search box (lower, upper of each pose parameter: 2 × kPoseDimensions floats) to the device.
void setPsoRange(Device& device, const float hValues[kPoseDimensions * 2]);

/// Returns the device's free memory in bytes.
std::size_t getFreeGpuMemory(Device& device);

/// Returns the device bytes one entry call needs for `batch` particles and nPoints correspondences:
/// the larger temporary storage of the segmented sort and sum plus 8 × ((N + 7) × batch + 4 × N) + 4.
/// batch × nPoints must fit in an int.
std::size_t gpuMemoryRequired(Device& device, int batch, int nPoints);

/// Returns the grid of the element-wise kernels for `total` elements in blocks of 128 threads:
/// (min(blocks, 65535), blocks / 65535 + 1, 1) with blocks = ⌈total / 128⌉.
Dim3 elementGrid(int total);

/// Scores nParticles positions (12 normalised floats each, mapped with the uploaded range) against
/// nPoints correspondences (reference and test sensor points, 4 floats each) for the camera centre
/// (cameraX, cameraY, cameraZ), and writes each particle's trimmed sum — the sum of its keptCount
/// smallest distances, NaN if a kept distance is NaN — to pResult. With nPoints = 0 nothing is
/// launched and every sum is NaN (a score over no correspondence is undefined). Returns 0; device
/// failures throw the "CUDA error: " report.
int particleActivityGpuDistances(const float* pPositions, const float* pReferencePoints,
                                 const float* pTestPoints, float* pResult, int nParticles,
                                 int nPoints, float cameraX, float cameraY, float cameraZ,
                                 float objFuncPercentage, WorkBuffers& hWorkBuffers);

}  // namespace veldor::gpu
