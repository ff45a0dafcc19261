#pragma once
// A CPU emulation of the CUDA device: "device" memory is host memory, kernels run their bodies
// (gpu/kernels.h) over every (block, thread) index of the launch grid, surplus threads included, and
// the CUB sort and sum are replaced by a per-segment std::sort (NaN last) and a pairwise float sum.

#include "gpu/device_interface.h"

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace veldor::gpu {

/// One kernel launch as the emulation saw it (for tests of the launch shapes).
struct LaunchRecord {
  std::string kernel;  // "kernelGetDistances", "kernelGenerateSegmentedSortKeys", ...
  Dim3 grid;
  Dim3 block;
  int nParticles = 0;  // the kernel's particle count (count for the key kernel)
  int nPoints = 0;     // the kernel's point count (stride for the key kernel)
};

/// Temporary bytes the emulated segmented sort reports: an alternate key buffer (4 bytes per item)
/// plus 1024 bytes of fixed scratch, like a radix sort's double buffer and digit histograms.
std::size_t emulatedSortTempBytes(int items, int segments);
/// Temporary bytes the emulated segmented sum reports: 1 (a reduction needs no scratch).
std::size_t emulatedSumTempBytes(int segments);

/// The most launch records an emulated device keeps (three launches per swarm, batch and generation).
constexpr std::size_t kLaunchLogLength = 4096;

class EmulatedDevice : public Device {
 public:
  /// A device reporting `freeMemoryBytes` free (a fixed figure) whose allocations fail with "out of
  /// memory" once more than `memoryLimitBytes` would be held at once.
  explicit EmulatedDevice(std::size_t freeMemoryBytes,
                          std::size_t memoryLimitBytes = std::numeric_limits<std::size_t>::max());
  ~EmulatedDevice() override;

  int allocate(void** pointer, std::size_t bytes) override;
  int release(void* pointer) override;
  int copyToDevice(void* pDevice, const void* pHost, std::size_t bytes) override;
  int copyToHost(void* pHost, const void* pDevice, std::size_t bytes) override;
  int uploadRange(const float* values) override;
  int memoryInfo(std::size_t& freeBytes, std::size_t& totalBytes) override;
  void launchGetDistances(Dim3 grid, Dim3 block, float* pDistances, const Float4* pReferencePoints,
                          const Float4* pTestPoints, const float* pPositions, Float4 cameraCentre,
                          int nParticles, int nPoints) override;
  void launchGenerateSegmentedSortKeys(Dim3 grid, Dim3 block, int* pKeys, int count,
                                       int stride) override;
  void launchInvalidatePercentile(Dim3 grid, Dim3 block, float* pValues, int nParticles,
                                  int nPoints, int kept) override;
  int lastError() override;
  int segmentedSortKeys(void* pTemp, std::size_t& tempBytes, const float* pKeysIn, float* pKeysOut,
                        int items, int segments, const int* pBegins, const int* pEnds) override;
  int segmentedSum(void* pTemp, std::size_t& tempBytes, const float* pIn, float* pOut,
                   int segments, const int* pBegins, const int* pEnds) override;
  std::string errorString(int code) const override;

  /// The launches so far, in order; a long run keeps only the latest (at most kLaunchLogLength).
  const std::vector<LaunchRecord>& launches() const { return m_launches; }
  /// Bytes held by live allocations.
  std::size_t allocatedBytes() const { return m_allocatedBytes; }
  /// The search box last uploaded.
  const float* range() const { return m_range; }

 private:
  bool acceptLaunch(const char* kernel, Dim3 grid, Dim3 block, int nParticles, int nPoints);
  bool holds(const void* pointer, std::size_t bytes) const;

  std::size_t m_freeMemoryBytes;
  std::size_t m_memoryLimitBytes;
  std::size_t m_allocatedBytes = 0;
  std::map<const unsigned char*, std::size_t> m_blocks;  // start → size of every live allocation
  float m_range[2 * kPoseDimensions] = {};
  int m_lastError = deviceError::kSuccess;
  std::vector<LaunchRecord> m_launches;
};

}  // namespace veldor::gpu
