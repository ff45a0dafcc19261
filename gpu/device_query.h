#pragma once
// Which CUDA devices can run veldor's kernels. Plain C++: CUDA stays inside gpu/*.cu.

namespace veldor::gpu {

/// Result of the device probe: how many devices the runtime reports, and whether one of them has
/// compute capability 3 or more and can run the kernels this build holds.
struct DeviceProbe {
  int deviceCount = 0;
  bool usableDeviceFound = false;
};

/// Asks the CUDA runtime for its devices. A failed count query counts as zero devices; a build
/// without the CUDA module reports no devices.
DeviceProbe probeCudaDevices();

}  // namespace veldor::gpu
