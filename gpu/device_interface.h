#pragma once
// The small device interface the GPU objective is written against. Two implementations: the CUDA
// runtime with CUB (gpu/cuda_device.cu) and an emulation on the CPU (gpu/emulated_device.h). Calls
// return the device's error code (0 on success, CUDA's numbering); kernel launches report their
// failure through lastError(), as CUDA launches do.

#include "gpu/kernels.h"

#include <cstddef>
#include <string>

namespace veldor::gpu {

/// Error codes shared by both devices (the CUDA runtime's numbers).
namespace deviceError {
constexpr int kSuccess = 0;
constexpr int kInvalidValue = 1;
constexpr int kMemoryAllocation = 2;
constexpr int kInvalidConfiguration = 9;
}  // namespace deviceError

class Device {
 public:
  virtual ~Device() = default;

  /// Device memory: allocate `bytes` (sets *pointer), free, and copies in both directions.
  virtual int allocate(void** pointer, std::size_t bytes) = 0;
  virtual int release(void* pointer) = 0;
  virtual int copyToDevice(void* pDevice, const void* pHost, std::size_t bytes) = 0;
  virtual int copyToHost(void* pHost, const void* pDevice, std::size_t bytes) = 0;

  /// Uploads the search box: lower, upper of each of the kPoseDimensions pose parameters.
  virtual int uploadRange(const float* values) = 0;

  /// Free and total device memory in bytes.
  virtual int memoryInfo(std::size_t& freeBytes, std::size_t& totalBytes) = 0;

  /// Kernel launches over grid × block threads (see gpu/kernels.h for the bodies).
  virtual void launchGetDistances(Dim3 grid, Dim3 block, float* pDistances,
                                  const Float4* pReferencePoints, const Float4* pTestPoints,
                                  const float* pPositions, Float4 cameraCentre, int nParticles,
                                  int nPoints) = 0;
  virtual void launchGenerateSegmentedSortKeys(Dim3 grid, Dim3 block, int* pKeys, int count,
                                               int stride) = 0;
  virtual void launchInvalidatePercentile(Dim3 grid, Dim3 block, float* pValues, int nParticles,
                                          int nPoints, int kept) = 0;

  /// Returns and clears the error of the last launch.
  virtual int lastError() = 0;

  /// Sorts each segment [pBegins[s], pEnds[s]) of pKeysIn ascending into pKeysOut (NaN last). With
  /// pTemp null only sets tempBytes to the temporary storage the call needs.
  virtual int segmentedSortKeys(void* pTemp, std::size_t& tempBytes, const float* pKeysIn,
                                float* pKeysOut, int items, int segments, const int* pBegins,
                                const int* pEnds) = 0;

  /// Writes the float sum of each segment of pIn to pOut (0 for an empty segment). With pTemp null
  /// only sets tempBytes.
  virtual int segmentedSum(void* pTemp, std::size_t& tempBytes, const float* pIn, float* pOut,
                           int segments, const int* pBegins, const int* pEnds) = 0;

  /// Returns the device's text for an error code.
  virtual std::string errorString(int code) const = 0;
};

}  // namespace veldor::gpu
