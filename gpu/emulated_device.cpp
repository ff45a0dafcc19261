/*
 * Runs the Device interface on the CPU. Allocations are host arrays recorded in a start-to-size
 * map, which allocate and release keep in step with a running byte count, and holds checks copy
 * and scratch pointers against that map. Each launch first passes acceptLaunch, which logs it and
 * refuses empty or oversized shapes by setting the pending error that lastError reads and clears.
 * Accepted launches run the shared kernel bodies over every grid index, in parallel across blocks
 * when OpenMP is enabled. The segmented sort and sum answer size queries with fixed formulas, then
 * work segment by segment with standard algorithms.
 */
#include "gpu/emulated_device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace veldor::gpu {

namespace {

// Shape limits that acceptLaunch enforces: the product of the three block dimensions, grid.x up to
// INT_MAX, and grid.y and grid.z up to 65535.
constexpr unsigned kMaxThreadsPerBlock = 1024;
constexpr unsigned kMaxGridY = 65535;
constexpr unsigned kMaxGridX = 2147483647u;

// Ascending order with every NaN after all numbers, the order a radix sort of float keys gives.
bool lessNanLast(float a, float b) {
  // NaN compares false against another NaN both ways, so all NaNs are equivalent and the ordering
  // stays the strict weak order std::sort requires.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// The float sum of n > 0 values by halves, like a tree reduction: the rounding error grows with
// log n instead of n, as in the device's reduction.
float pairwiseSum(const float* values, int n) {
  // n must be above 0 because values[0] is read. Runs of up to eight values are added left to
  // right and longer runs are split, so 20 values become 10 + 10 and each 10 becomes 5 + 5.
  if (n <= 8) {
    float sum = values[0];
    for (int i = 1; i < n; ++i) sum += values[i];
    return sum;
  }
  const int half = n / 2;
  return pairwiseSum(values, half) + pairwiseSum(values + half, n - half);
}

// Runs body(blockIndex, threadIndex) for every thread of the grid. Blocks are independent (every
// thread writes only its own element), so they may run on several CPU threads.
template <class Body>
void runGrid(Dim3 grid, Dim3 block, const Body& body) {
  // Blocks are numbered with x fastest: for grid {3, 2, 1}, b = 4 maps to block (1, 1, 0). Grids
  // of 64 blocks or fewer stay on the calling thread, and without OpenMP every grid runs serially.
  const long long blocks = static_cast<long long>(grid.x) * grid.y * grid.z;
#pragma omp parallel for schedule(static) if (blocks > 64)
  for (long long b = 0; b < blocks; ++b) {
    Dim3 blockIndex;
    blockIndex.x = static_cast<unsigned>(b % grid.x);
    blockIndex.y = static_cast<unsigned>((b / grid.x) % grid.y);
    blockIndex.z = static_cast<unsigned>(b / (static_cast<long long>(grid.x) * grid.y));
    for (unsigned tz = 0; tz < block.z; ++tz) {
      for (unsigned ty = 0; ty < block.y; ++ty) {
        for (unsigned tx = 0; tx < block.x; ++tx) body(blockIndex, Dim3{tx, ty, tz});
      }
    }
  }
}

}  // namespace

std::size_t emulatedSortTempBytes(int items, int /*segments*/) {
  // Example: 1000 items need 1000 × 4 + 1024 = 5024 bytes; a negative count is clamped to 0,
  // giving 1024.
  return static_cast<std::size_t>(std::max(items, 0)) * sizeof(float) + 1024;
}

// Non-zero, so segmentedSum still requires a live scratch allocation of at least one byte.
std::size_t emulatedSumTempBytes(int /*segments*/) { return 1; }

EmulatedDevice::EmulatedDevice(std::size_t freeMemoryBytes, std::size_t memoryLimitBytes)
    : m_freeMemoryBytes(freeMemoryBytes), m_memoryLimitBytes(memoryLimitBytes) {}

EmulatedDevice::~EmulatedDevice() {
  // Frees every allocation that was never released.
  for (const auto& entry : m_blocks) delete[] entry.first;
}

int EmulatedDevice::allocate(void** pointer, std::size_t bytes) {
  if (pointer == nullptr) return deviceError::kInvalidValue;
  *pointer = nullptr;
  // Written as a subtraction so that allocated + bytes cannot wrap. m_allocatedBytes never exceeds
  // the limit, so the subtraction cannot underflow either.
  if (bytes > m_memoryLimitBytes - m_allocatedBytes) return deviceError::kMemoryAllocation;
  // A zero-byte request still gets one byte, so each allocation has its own start and map key. The
  // map records 0 bytes, so holds accepts only an empty range at its start.
  unsigned char* block = new unsigned char[std::max<std::size_t>(bytes, 1)];
  m_blocks[block] = bytes;
  m_allocatedBytes += bytes;
  *pointer = block;
  return deviceError::kSuccess;
}

int EmulatedDevice::release(void* pointer) {
  // An interior pointer, an unknown pointer or one already released is refused with kInvalidValue
  // and frees nothing.
  if (pointer == nullptr) return deviceError::kSuccess;
  const auto found = m_blocks.find(static_cast<const unsigned char*>(pointer));
  if (found == m_blocks.end()) return deviceError::kInvalidValue;
  m_allocatedBytes -= found->second;
  delete[] found->first;
  m_blocks.erase(found);
  return deviceError::kSuccess;
}

int EmulatedDevice::copyToDevice(void* pDevice, const void* pHost, std::size_t bytes) {
  // A zero-byte copy succeeds before any check. Otherwise the device side must lie inside one live
  // allocation, while the host side is checked only for null; copyToHost does the same.
  if (bytes == 0) return deviceError::kSuccess;
  if (pHost == nullptr || !holds(pDevice, bytes)) return deviceError::kInvalidValue;
  std::memcpy(pDevice, pHost, bytes);
  return deviceError::kSuccess;
}

int EmulatedDevice::copyToHost(void* pHost, const void* pDevice, std::size_t bytes) {
  if (bytes == 0) return deviceError::kSuccess;
  if (pHost == nullptr || !holds(pDevice, bytes)) return deviceError::kInvalidValue;
  std::memcpy(pHost, pDevice, bytes);
  return deviceError::kSuccess;
}

int EmulatedDevice::uploadRange(const float* values) {
  if (values == nullptr) return deviceError::kInvalidValue;
  std::copy(values, values + 24, m_range);
  return deviceError::kSuccess;
}

int EmulatedDevice::memoryInfo(std::size_t& freeBytes, std::size_t& totalBytes) {
  // The free figure stays as constructed whatever is allocated, and the total is raised to it when
  // the limit is smaller, so free never exceeds total.
  freeBytes = m_freeMemoryBytes;
  totalBytes = std::max(m_freeMemoryBytes, m_memoryLimitBytes);
  return deviceError::kSuccess;
}

void EmulatedDevice::launchGetDistances(Dim3 grid, Dim3 block, float* pDistances,
                                        const Float4* pReferencePoints, const Float4* pTestPoints,
                                        const float* pPositions, Float4 cameraCentre,
                                        int nParticles, int nPoints) {
  if (!acceptLaunch("kernelGetDistances", grid, block, nParticles, nPoints)) return;
  // Each accepted launch runs to completion before it returns, so later calls always see its
  // results.
  const float* range = m_range;
  runGrid(grid, block, [&](Dim3 blockIndex, Dim3 threadIndex) {
    getDistancesBody(blockIndex, block, grid, threadIndex, range, pDistances, pReferencePoints,
                     pTestPoints, pPositions, cameraCentre, nParticles, nPoints);
  });
}

void EmulatedDevice::launchGenerateSegmentedSortKeys(Dim3 grid, Dim3 block, int* pKeys, int count,
                                                     int stride) {
  if (!acceptLaunch("kernelGenerateSegmentedSortKeys", grid, block, count, stride)) return;
  runGrid(grid, block, [&](Dim3 blockIndex, Dim3 threadIndex) {
    generateSegmentedSortKeysBody(blockIndex, block, grid, threadIndex, pKeys, count, stride);
  });
}

void EmulatedDevice::launchInvalidatePercentile(Dim3 grid, Dim3 block, float* pValues,
                                                int nParticles, int nPoints, int kept) {
  if (!acceptLaunch("kernelInvalidatePercentile", grid, block, nParticles, nPoints)) return;
  runGrid(grid, block, [&](Dim3 blockIndex, Dim3 threadIndex) {
    invalidatePercentileBody(blockIndex, block, grid, threadIndex, pValues, nParticles, nPoints,
                             kept);
  });
}

int EmulatedDevice::lastError() {
  // Reads and clears the error. An error stays pending across later successful launches until this
  // call, because acceptLaunch only ever sets it.
  const int error = m_lastError;
  m_lastError = deviceError::kSuccess;
  return error;
}

int EmulatedDevice::segmentedSortKeys(void* pTemp, std::size_t& tempBytes, const float* pKeysIn,
                                      float* pKeysOut, int items, int segments,
                                      const int* pBegins, const int* pEnds) {
  // The query uses only items and ignores every pointer, so it can run before any buffer exists.
  const std::size_t needed = emulatedSortTempBytes(items, segments);
  if (pTemp == nullptr) {
    tempBytes = needed;
    return deviceError::kSuccess;
  }
  // The scratch is never written; it is only checked to be a live allocation of at least the
  // reported size.
  if (tempBytes < needed || !holds(pTemp, needed) || items < 0 || segments < 0) {
    return deviceError::kInvalidValue;
  }
  for (int s = 0; s < segments; ++s) {
    const int begin = pBegins[s];
    const int end = pEnds[s];
    // Each segment is validated when it is reached, so a bad segment returns kInvalidValue after
    // the earlier ones are already sorted. Output outside all segments is left as it was.
    if (begin < 0 || end > items || begin > end) return deviceError::kInvalidValue;
    // Copying first leaves pKeysIn intact; keys 3, NaN, 1 come out as 1, 3, NaN.
    std::copy(pKeysIn + begin, pKeysIn + end, pKeysOut + begin);
    std::sort(pKeysOut + begin, pKeysOut + end, lessNanLast);
  }
  return deviceError::kSuccess;
}

int EmulatedDevice::segmentedSum(void* pTemp, std::size_t& tempBytes, const float* pIn,
                                 float* pOut, int segments, const int* pBegins, const int* pEnds) {
  const std::size_t needed = emulatedSumTempBytes(segments);
  if (pTemp == nullptr) {
    tempBytes = needed;
    return deviceError::kSuccess;
  }
  if (tempBytes < needed || !holds(pTemp, needed) || segments < 0) {
    return deviceError::kInvalidValue;
  }
  for (int s = 0; s < segments; ++s) {
    // An empty or inverted segment yields 0; otherwise pEnds[s] − pBegins[s] values starting at
    // pBegins[s] are summed pairwise.
    pOut[s] = pEnds[s] > pBegins[s] ? pairwiseSum(pIn + pBegins[s], pEnds[s] - pBegins[s]) : 0.0f;
  }
  return deviceError::kSuccess;
}

std::string EmulatedDevice::errorString(int code) const {
  switch (code) {
    case deviceError::kSuccess:
      return "no error";
    case deviceError::kInvalidValue:
      return "invalid argument";
    case deviceError::kMemoryAllocation:
      return "out of memory";
    case deviceError::kInvalidConfiguration:
      return "invalid configuration argument";
    default:
      return "unknown error";
  }
}

// Records the launch; a launch shape the device would refuse sets the launch error and runs nothing.
bool EmulatedDevice::acceptLaunch(const char* kernel, Dim3 grid, Dim3 block, int nParticles,
                                  int nPoints) {
  // A full log drops its oldest 2048 records in one step, so once trimmed it holds between 2049
  // and 4096 records, newest last.
  if (m_launches.size() >= kLaunchLogLength) {
    m_launches.erase(m_launches.begin(), m_launches.begin() + kLaunchLogLength / 2);
  }
  // Refused launches are recorded too, so the log shows every shape that was attempted.
  m_launches.push_back(LaunchRecord{kernel, grid, block, nParticles, nPoints});
  const bool empty = grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 ||
                     block.z == 0;
  // A 64-bit product, so three large block dimensions cannot wrap below the limit.
  const bool tooLarge = grid.x > kMaxGridX || grid.y > kMaxGridY || grid.z > kMaxGridY ||
                        static_cast<unsigned long long>(block.x) * block.y * block.z >
                            kMaxThreadsPerBlock;
  if (empty || tooLarge) {
    m_lastError = deviceError::kInvalidConfiguration;
    return false;
  }
  return true;
}

// Whether [pointer, pointer + bytes) lies inside one live allocation.
bool EmulatedDevice::holds(const void* pointer, std::size_t bytes) const {
  const auto* start = static_cast<const unsigned char*>(pointer);
  // upper_bound finds the first block starting after the pointer, so its predecessor is the only
  // block that can contain it. There is none when the pointer lies below every block.
  auto next = m_blocks.upper_bound(start);
  if (next == m_blocks.begin()) return false;
  const auto& [blockStart, blockBytes] = *std::prev(next);
  const std::size_t offset = reinterpret_cast<std::uintptr_t>(start) -
                             reinterpret_cast<std::uintptr_t>(blockStart);
  // Both tests avoid overflow. With a 100-byte block at A, (A + 60, 40) fits, (A + 60, 41) does
  // not, and (A + 100, 0) is accepted as an empty range at the end.
  return offset <= blockBytes && bytes <= blockBytes - offset;
}

}  // namespace veldor::gpu
