// The CUDA device: the module's kernels (bodies in gpu/kernels.h), the search box in constant
// memory, and CUB's segmented radix sort and segmented sum. Everything runs on the default stream.
#include "gpu/cuda_device.h"

#include "gpu/kernels.h"
#include "gpu/particle_activity_gpu.h"

#include <cub/device/device_segmented_radix_sort.cuh>
#include <cub/device/device_segmented_reduce.cuh>
#include <cuda_runtime.h>

/// The search box of the swarm scored last: lower, upper bound of each pose parameter.
__constant__ float g_pPsoRange[veldor::kPoseDimensions * 2];

namespace veldor::gpu {

namespace {

__device__ inline Dim3 toDim3(uint3 v) { return Dim3{v.x, v.y, v.z}; }
__device__ inline Dim3 toDim3(dim3 v) { return Dim3{v.x, v.y, v.z}; }
dim3 toCuda(Dim3 v) { return dim3(v.x, v.y, v.z); }

}  // namespace

/// One thread per (particle, correspondence): writes the distance of the pair (see gpu/kernels.h).
__global__ void kernelGetDistances(float* pDistances, const Float4* pReferencePoints,
                                   const Float4* pTestPoints, const float* pPositions,
                                   Float4 cameraCentre, int nParticles, int nPoints) {
  getDistancesBody(toDim3(blockIdx), toDim3(blockDim), toDim3(gridDim), toDim3(threadIdx),
                   g_pPsoRange, pDistances, pReferencePoints, pTestPoints, pPositions,
                   cameraCentre, nParticles, nPoints);
}

/// Writes the segment offsets i × stride for i < count.
__global__ void kernelGenerateSegmentedSortKeys(int* pKeys, int count, int stride) {
  generateSegmentedSortKeysBody(toDim3(blockIdx), toDim3(blockDim), toDim3(gridDim),
                                toDim3(threadIdx), pKeys, count, stride);
}

/// Zeroes every sorted value beyond the kept count of its particle's segment.
__global__ void kernelInvalidatePercentile(float* pValues, int nParticles, int nPoints, int kept) {
  invalidatePercentileBody(toDim3(blockIdx), toDim3(blockDim), toDim3(gridDim), toDim3(threadIdx),
                           pValues, nParticles, nPoints, kept);
}

namespace {

class CudaDevice final : public Device {
 public:
  int allocate(void** pointer, std::size_t bytes) override { return cudaMalloc(pointer, bytes); }
  int release(void* pointer) override { return cudaFree(pointer); }
  int copyToDevice(void* pDevice, const void* pHost, std::size_t bytes) override {
    return cudaMemcpy(pDevice, pHost, bytes, cudaMemcpyHostToDevice);
  }
  int copyToHost(void* pHost, const void* pDevice, std::size_t bytes) override {
    return cudaMemcpy(pHost, pDevice, bytes, cudaMemcpyDeviceToHost);
  }
  int uploadRange(const float* values) override {
    return cudaMemcpyToSymbol(g_pPsoRange, values, kPoseDimensions * 2 * sizeof(float));
  }
  int memoryInfo(std::size_t& freeBytes, std::size_t& totalBytes) override {
    return cudaMemGetInfo(&freeBytes, &totalBytes);
  }
  void launchGetDistances(Dim3 grid, Dim3 block, float* pDistances, const Float4* pReferencePoints,
                          const Float4* pTestPoints, const float* pPositions, Float4 cameraCentre,
                          int nParticles, int nPoints) override {
    kernelGetDistances<<<toCuda(grid), toCuda(block)>>>(pDistances, pReferencePoints, pTestPoints,
                                                        pPositions, cameraCentre, nParticles,
                                                        nPoints);
  }
  void launchGenerateSegmentedSortKeys(Dim3 grid, Dim3 block, int* pKeys, int count,
                                       int stride) override {
    kernelGenerateSegmentedSortKeys<<<toCuda(grid), toCuda(block)>>>(pKeys, count, stride);
  }
  void launchInvalidatePercentile(Dim3 grid, Dim3 block, float* pValues, int nParticles,
                                  int nPoints, int kept) override {
    kernelInvalidatePercentile<<<toCuda(grid), toCuda(block)>>>(pValues, nParticles, nPoints,
                                                                kept);
  }
  int lastError() override { return cudaGetLastError(); }
  int segmentedSortKeys(void* pTemp, std::size_t& tempBytes, const float* pKeysIn, float* pKeysOut,
                        int items, int segments, const int* pBegins, const int* pEnds) override {
    return cub::DeviceSegmentedRadixSort::SortKeys(pTemp, tempBytes, pKeysIn, pKeysOut, items,
                                                   segments, pBegins, pEnds);
  }
  int segmentedSum(void* pTemp, std::size_t& tempBytes, const float* pIn, float* pOut,
                   int segments, const int* pBegins, const int* pEnds) override {
    return cub::DeviceSegmentedReduce::Sum(pTemp, tempBytes, pIn, pOut, segments, pBegins, pEnds);
  }
  std::string errorString(int code) const override {
    return cudaGetErrorString(static_cast<cudaError_t>(code));
  }
};

}  // namespace

bool cudaDeviceBuilt() { return true; }

std::unique_ptr<Device> makeCudaDevice() { return std::make_unique<CudaDevice>(); }

}  // namespace veldor::gpu
