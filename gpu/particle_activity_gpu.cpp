/*
 * Computes one score per particle on a Device. It uploads poses and correspondence points into
 * WorkBuffers and launches the distance kernel over every (particle, correspondence) pair. It then
 * writes segment offsets, sorts each particle's distances ascending, zeroes all but the first
 * `kept` of each segment, sums each segment and copies the sums into pResult. Every device call
 * passes through check, so the first failing code throws std::runtime_error with the device's
 * error text. The scoring kernel reads the search box, which setPsoRange must upload first.
 */
#include "gpu/particle_activity_gpu.h"

#include "gpu/cuda_error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace veldor::gpu {

namespace {

// Written as the File line of every report this module raises.
constexpr const char* kModuleFile = "particleActivityGpu";

// Raises the report for a failed device call of this module.
void check(const Device& device, int code, const char* expression, const char* function,
           int line) {
  // Success passes silently. Any other code is put into words by the same device that returned it.
  if (code != deviceError::kSuccess) {
    throwCudaError(device.errorString(code), expression, function, kModuleFile, line);
  }
}

// The caller's floats are read as Float4 points, so each point takes four floats and the array
// needs Float4's 16-byte alignment.
const Float4* asPoints(const float* points) { return reinterpret_cast<const Float4*>(points); }

// The temporary storage size as the byte array's int size.
int accBytes(std::size_t nAccSize) {
  // Both the sort's and the sum's scratch pass through here, so a request above INT_MAX throws
  // before the narrowing cast.
  if (nAccSize > static_cast<std::size_t>(INT_MAX)) {
    throw std::invalid_argument("particleActivityGpuDistances: the sort needs " +
                                std::to_string(nAccSize) + " bytes of temporary storage, too many "
                                "for one batch");
  }
  return static_cast<int>(nAccSize);
}

}  // namespace

// Every buffer is bound to the same device, which device() later returns to the scoring function.
WorkBuffers::WorkBuffers(Device& device)
    : m_pDevice(&device),
      m_hPositions(device),
      m_hReferencePoints(device),
      m_hTestPoints(device),
      m_hSums(device),
      m_hDistances(device),
      m_hSortedDistances(device),
      m_hKeys(device),
      m_hAcc(device) {}

void setPsoRange(Device& device, const float hValues[kPoseDimensions * 2]) {
  // Expects lower and upper for each pose parameter; the scoring kernel denormalises each particle
  // coordinate against this box.
  check(device, device.uploadRange(hValues),
        "cudaMemcpyToSymbol( g_pPsoRange, hValues, kPoseDimensions * 2 * sizeof( float ) )",
        "setPsoRange", __LINE__);
}

std::size_t getFreeGpuMemory(Device& device) {
  std::size_t nFree = 0;
  std::size_t nTotal = 0;
  check(device, device.memoryInfo(nFree, nTotal), "cudaMemGetInfo( &nFree, &nTotal )",
        "getFreeGpuMemory", __LINE__);
  return nFree;
}

std::size_t gpuMemoryRequired(Device& device, int batch, int nPoints) {
  // Rejects batches whose element count would overflow the int indices that the kernels and the
  // sort use.
  if (batch < 0 || nPoints < 0 || static_cast<long long>(batch) * nPoints > INT_MAX) {
    throw std::invalid_argument("gpuMemoryRequired: " + std::to_string(batch) + " particles × " +
                                std::to_string(nPoints) + " correspondences exceed the index range");
  }
  std::size_t nSortSize = 0;
  // A null scratch pointer turns the sort and the sum into size queries, so no buffers are needed
  // yet.
  check(device,
        device.segmentedSortKeys(nullptr, nSortSize, nullptr, nullptr, batch * nPoints, batch,
                                 nullptr, nullptr),
        "cub::DeviceSegmentedRadixSort::SortKeys( nullptr, nSortSize, nullptr, nullptr, nBatch * "
        "nPoints, nBatch, nullptr, nullptr )",
        "gpuMemoryRequired", __LINE__);
  std::size_t nSumSize = 0;
  check(device, device.segmentedSum(nullptr, nSumSize, nullptr, nullptr, batch, nullptr, nullptr),
        "cub::DeviceSegmentedReduce::Sum( nullptr, nSumSize, nullptr, nullptr, nBatch, nullptr, "
        "nullptr )",
        "gpuMemoryRequired", __LINE__);
  const std::size_t n = static_cast<std::size_t>(nPoints);
  const std::size_t particles = static_cast<std::size_t>(batch);
  // Example with batch 10 and nPoints 100: 8 × (107 × 10 + 400) + 4 = 11764 bytes, plus the larger
  // scratch. On the emulated device that is the sort's 1000 × 4 + 1024 = 5024, giving 16788.
  return std::max(nSortSize, nSumSize) + 8 * ((n + 7) * particles + 4 * n) + 4;
}

Dim3 elementGrid(int total) {
  // Ceiling division: a total of 2.5 × kBlockSize gives 3 blocks, and the kernels skip the threads
  // past total in the last one.
  const int blocks = total / kBlockSize + (total % kBlockSize != 0 ? 1 : 0);
  Dim3 grid;
  grid.x = static_cast<unsigned>(std::min(blocks, kMaxGridX));
  // grid.y grows by one for every kMaxGridX blocks, so blocks past grid.x's limit fold into
  // further rows that flattenedIndex2d unrolls. Below the limit grid.y is 1.
  grid.y = static_cast<unsigned>(blocks / kMaxGridX + 1);
  grid.z = 1;
  return grid;
}

int particleActivityGpuDistances(const float* pPositions, const float* pReferencePoints,
                                 const float* pTestPoints, float* pResult, int nParticles,
                                 int nPoints, float cameraX, float cameraY, float cameraZ,
                                 float objFuncPercentage, WorkBuffers& hWorkBuffers) {
  // With no particle there is nothing to write, so pResult is left untouched.
  if (nParticles <= 0) return 0;
  if (nPoints <= 0) {
    // No correspondence: an empty grid cannot be launched, and the mean of nothing is undefined.
    std::fill(pResult, pResult + nParticles, std::numeric_limits<float>::quiet_NaN());
    return 0;
  }
  // total, the kernel indices and the sort item count are all int, so the element count must fit
  // in int.
  if (static_cast<long long>(nParticles) * nPoints > INT_MAX) {
    throw std::invalid_argument("particleActivityGpuDistances: " + std::to_string(nParticles) +
                                " particles × " + std::to_string(nPoints) +
                                " correspondences exceed the index range");
  }
  Device& device = hWorkBuffers.device();
  const int total = nParticles * nPoints;

  // assign uploads host data; create only sizes the distance, key and sum buffers that the
  // following kernels fill.
  hWorkBuffers.m_hPositions.assign(pPositions, nParticles * kPoseDimensions);
  hWorkBuffers.m_hReferencePoints.assign(asPoints(pReferencePoints), nPoints);
  hWorkBuffers.m_hTestPoints.assign(asPoints(pTestPoints), nPoints);
  hWorkBuffers.m_hDistances.create(total);
  hWorkBuffers.m_hSortedDistances.create(total);
  // nParticles + 1 offsets bound nParticles segments: segment s runs from keys[s] to keys[s + 1].
  hWorkBuffers.m_hKeys.create(nParticles + 1);
  hWorkBuffers.m_hSums.create(nParticles);

  const Dim3 block{kBlockSize, 1, 1};
  const Dim3 grid = elementGrid(total);
  device.launchGetDistances(grid, block, hWorkBuffers.m_hDistances.data(),
                            hWorkBuffers.m_hReferencePoints.data(),
                            hWorkBuffers.m_hTestPoints.data(), hWorkBuffers.m_hPositions.data(),
                            Float4{cameraX, cameraY, cameraZ, 1.0f}, nParticles, nPoints);
  // A launch reports failure only through lastError, so it is read after each launch; reading it
  // also clears it before the next launch.
  check(device, device.lastError(), "cudaGetLastError()", "particleActivityGpuDistances", __LINE__);

  const int nKeys = nParticles + 1;
  const Dim3 keyGrid{static_cast<unsigned>((nKeys + kBlockSize - 1) / kBlockSize), 1, 1};
  // Example with nParticles 2 and nPoints 3: the keys become 0, 3, 6, so the segments are [0, 3)
  // and [3, 6).
  device.launchGenerateSegmentedSortKeys(keyGrid, block, hWorkBuffers.m_hKeys.data(), nKeys,
                                         nPoints);
  check(device, device.lastError(), "cudaGetLastError()", "particleActivityGpuDistances", __LINE__);

  std::size_t nAccSize = 0;
  // This first call only fills nAccSize; the scratch is then created at that size and the same
  // sort runs for real.
  check(device,
        device.segmentedSortKeys(nullptr, nAccSize, hWorkBuffers.m_hDistances.data(),
                                 hWorkBuffers.m_hSortedDistances.data(),
                                 hWorkBuffers.m_hDistances.size(), nParticles,
                                 hWorkBuffers.m_hKeys.data(), hWorkBuffers.m_hKeys.data() + 1),
        "cub::DeviceSegmentedRadixSort::SortKeys( nullptr, nAccSize, "
        "hWorkBuffers.m_hDistances.data(), hWorkBuffers.m_hSortedDistances.data(), "
        "hWorkBuffers.m_hDistances.size(), nParticles, hWorkBuffers.m_hKeys.data(), "
        "hWorkBuffers.m_hKeys.data() + 1 )",
        "particleActivityGpuDistances", __LINE__);
  hWorkBuffers.m_hAcc.create(accBytes(nAccSize));
  check(device,
        device.segmentedSortKeys(hWorkBuffers.m_hAcc.data(), nAccSize,
                                 hWorkBuffers.m_hDistances.data(),
                                 hWorkBuffers.m_hSortedDistances.data(),
                                 hWorkBuffers.m_hDistances.size(), nParticles,
                                 hWorkBuffers.m_hKeys.data(), hWorkBuffers.m_hKeys.data() + 1),
        "cub::DeviceSegmentedRadixSort::SortKeys( hWorkBuffers.m_hAcc.data(), nAccSize, "
        "hWorkBuffers.m_hDistances.data(), hWorkBuffers.m_hSortedDistances.data(), "
        "hWorkBuffers.m_hDistances.size(), nParticles, hWorkBuffers.m_hKeys.data(), "
        "hWorkBuffers.m_hKeys.data() + 1 )",
        "particleActivityGpuDistances", __LINE__);

  // After the sort each segment is ascending with NaN last, so zeroing positions from kept onward
  // leaves the kept smallest distances. A NaN still inside the first kept makes that particle's
  // sum NaN.
  const int kept = keptCount(nPoints, objFuncPercentage);
  device.launchInvalidatePercentile(grid, block, hWorkBuffers.m_hSortedDistances.data(),
                                    nParticles, nPoints, kept);
  check(device, device.lastError(), "cudaGetLastError()", "particleActivityGpuDistances", __LINE__);

  // nAccSize is reused: the sum's query overwrites it, and the scratch is created again at the
  // sum's size before the real reduction.
  check(device,
        device.segmentedSum(nullptr, nAccSize, hWorkBuffers.m_hSortedDistances.data(),
                            hWorkBuffers.m_hSums.data(), nParticles, hWorkBuffers.m_hKeys.data(),
                            hWorkBuffers.m_hKeys.data() + 1),
        "cub::DeviceSegmentedReduce::Sum( nullptr, nAccSize, "
        "hWorkBuffers.m_hSortedDistances.data(), hWorkBuffers.m_hSums.data(), nParticles, "
        "hWorkBuffers.m_hKeys.data(), hWorkBuffers.m_hKeys.data() + 1 )",
        "particleActivityGpuDistances", __LINE__);
  hWorkBuffers.m_hAcc.create(accBytes(nAccSize));
  check(device,
        device.segmentedSum(hWorkBuffers.m_hAcc.data(), nAccSize,
                            hWorkBuffers.m_hSortedDistances.data(), hWorkBuffers.m_hSums.data(),
                            nParticles, hWorkBuffers.m_hKeys.data(),
                            hWorkBuffers.m_hKeys.data() + 1),
        "cub::DeviceSegmentedReduce::Sum( hWorkBuffers.m_hAcc.data(), nAccSize, "
        "hWorkBuffers.m_hSortedDistances.data(), hWorkBuffers.m_hSums.data(), nParticles, "
        "hWorkBuffers.m_hKeys.data(), hWorkBuffers.m_hKeys.data() + 1 )",
        "particleActivityGpuDistances", __LINE__);

  // pResult receives one float per particle: the sum of its kept distances, not divided by any
  // count.
  check(device,
        device.copyToHost(pResult, hWorkBuffers.m_hSums.data(),
                          static_cast<std::size_t>(nParticles) * sizeof(float)),
        "cudaMemcpy( pResult, hWorkBuffers.m_hSums.data(), nParticles * sizeof( float ), "
        "cudaMemcpyDeviceToHost )",
        "particleActivityGpuDistances", __LINE__);
  // Every failure throws, so the return value is always 0.
  return 0;
}

}  // namespace veldor::gpu
