/*
 * Builds the scoring device and scores a swarm in batches sized to the device's free memory.
 * chooseBatchSize tries nParticles / 1, / 2, … until a batch fits, and score then calls
 * particleActivityGpuDistances once per batch with the same hWorkBuffers.
 */
#include "gpu/stage_scorer.h"

#include "gpu/cuda_device.h"
#include "gpu/emulated_device.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace veldor::gpu {

namespace {

std::unique_ptr<Device> makeDevice(DeviceKind kind, std::size_t emulatedFreeMemoryBytes) {
  if (kind == DeviceKind::Cuda) return makeCudaDevice();
  return std::make_unique<EmulatedDevice>(emulatedFreeMemoryBytes);
}

}  // namespace

int chooseBatchSize(Device& device, int nParticles, int nPoints) {
  const double usable = 0.8 * static_cast<double>(getFreeGpuMemory(device));
  // count runs up to nParticles, so the last candidate is a batch of 1; with 10 particles the
  // tries are 10, 5, 3, 2, 2, 1, …
  for (int count = 1; count <= nParticles; ++count) {
    const int batch = nParticles / count;
    // The product is taken in long long, so a large batch × nPoints cannot overflow before the
    // comparison.
    if (static_cast<long long>(batch) * nPoints > kMaxBatchElements) continue;
    if (static_cast<double>(gpuMemoryRequired(device, batch, nPoints)) <= usable) return batch;
  }
  throw std::runtime_error(
      "Not enough free GPU memory to score even one particle: " + std::to_string(nPoints) +
      " correspondences need " + std::to_string(gpuMemoryRequired(device, 1, nPoints)) +
      " bytes, and 80 % of the free memory is " + std::to_string(static_cast<long long>(usable)) +
      " bytes");
}

StageScorer::StageScorer(DeviceKind kind, std::size_t emulatedFreeMemoryBytes)
    : StageScorer(makeDevice(kind, emulatedFreeMemoryBytes)) {}

StageScorer::StageScorer(std::unique_ptr<Device> device)
    : m_pDevice(std::move(device)), hWorkBuffers(*m_pDevice) {}

void StageScorer::setRange(const float values[kPoseDimensions * 2]) {
  setPsoRange(*m_pDevice, values);
}

void StageScorer::score(const float* positions, int nParticles, const float* referencePoints,
                        const float* testPoints, int nPoints, const float cameraCentre[3],
                        float objFuncPercentage, float* result) {
  // Without this return, chooseBatchSize would run no loop iteration for nParticles ≤ 0 and throw.
  if (nParticles <= 0) return;
  const int batch = chooseBatchSize(*m_pDevice, nParticles, nPoints);
  for (int start = 0; start < nParticles; start += batch) {
    // The last batch may be shorter: 10 particles in batches of 3 give 3, 3, 3, 1.
    const int size = std::min(batch, nParticles - start);
    particleActivityGpuDistances(positions + static_cast<std::size_t>(start) * kPoseDimensions,
                                 referencePoints, testPoints, result + start, size, nPoints,
                                 cameraCentre[0], cameraCentre[1], cameraCentre[2],
                                 objFuncPercentage, hWorkBuffers);
  }
}

}  // namespace veldor::gpu
