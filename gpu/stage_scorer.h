#pragma once
// The optimiser's door to the GPU objective: one StageScorer per PSO stage owns the device and the
// stage's work buffers (hWorkBuffers), uploads the search box, picks the batch size from the free
// device memory and scores a swarm's particles batch by batch. Plain C++.

#include "gpu/device_interface.h"
#include "gpu/particle_activity_gpu.h"

#include <cstddef>
#include <memory>

namespace veldor::gpu {

enum class DeviceKind { Cuda, Emulated };

/// Most elements (particles × correspondences) of one batch, so every index, size and temporary
/// buffer of a batch stays within 32-bit signed range.
constexpr long long kMaxBatchElements = 1LL << 28;

/// Returns the particles per batch: nParticles / count for the first count = 1, 2, … with
/// gpuMemoryRequired(batch, nPoints) ≤ 0.8 × free memory (compared as double) and at most
/// kMaxBatchElements elements. Throws std::runtime_error when not even one particle fits.
int chooseBatchSize(Device& device, int nParticles, int nPoints);

class StageScorer {
 public:
  /// Scores on the CUDA device (throws std::runtime_error in a build without it) or on the CPU
  /// emulation, which reports emulatedFreeMemoryBytes of free memory.
  explicit StageScorer(DeviceKind kind, std::size_t emulatedFreeMemoryBytes = std::size_t(1) << 30);
  /// A scorer over a device the caller made (for tests).
  explicit StageScorer(std::unique_ptr<Device> device);
  StageScorer(const StageScorer&) = delete;
  StageScorer& operator=(const StageScorer&) = delete;

  /// Uploads a search box: lower, upper bound of each of the twelve pose parameters (setPsoRange).
  void setRange(const float values[kPoseDimensions * 2]);

  /// Scores nParticles particles (12 normalised floats each) against nPoints correspondences (4
  /// floats per point) seen from cameraCentre, and writes each particle's raw trimmed sum (the sum of
  /// the kept smallest distances, not normalised; NaN when nPoints is 0 or a kept distance is NaN)
  /// to result. Batches follow chooseBatchSize.
  void score(const float* positions, int nParticles, const float* referencePoints,
             const float* testPoints, int nPoints, const float cameraCentre[3],
             float objFuncPercentage, float* result);

  /// The device the scorer runs on.
  Device& device() { return *m_pDevice; }

 private:
  std::unique_ptr<Device> m_pDevice;
  WorkBuffers hWorkBuffers;  // declared after the device: freed before it
};

}  // namespace veldor::gpu
