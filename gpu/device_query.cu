#include "gpu/device_query.h"

#include <cuda_runtime.h>

namespace veldor::gpu {

namespace {
// A trivial kernel compiled like every other kernel of this module: if the runtime can describe it on
// a device, that device can run the module's code.
__global__ void kernelProbe() {}
}  // namespace

DeviceProbe probeCudaDevices() {
  DeviceProbe probe;
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess) {
    cudaGetLastError();  // clear the sticky error of a machine without a driver
    return probe;
  }
  probe.deviceCount = count;
  for (int device = 0; device < count; ++device) {
    cudaDeviceProp properties{};
    if (cudaGetDeviceProperties(&properties, device) != cudaSuccess) continue;
    if (properties.major < 3) continue;
    if (cudaSetDevice(device) != cudaSuccess) continue;
    cudaFuncAttributes attributes{};
    if (cudaFuncGetAttributes(&attributes, kernelProbe) == cudaSuccess) probe.usableDeviceFound = true;
    cudaGetLastError();
  }
  if (count > 0) cudaSetDevice(0);
  return probe;
}

}  // namespace veldor::gpu
