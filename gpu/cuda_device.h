#pragma once
// The CUDA runtime + CUB implementation of the device interface. Plain C++ declaration; the
// definition lives in gpu/cuda_device.cu, built when the CUDA toolkit was found.

#include "gpu/device_interface.h"

#include <memory>

namespace veldor::gpu {

/// Whether this build holds the CUDA device (the toolkit was found at configure time).
bool cudaDeviceBuilt();

/// Returns the CUDA device (the current device of the runtime). Throws std::runtime_error in a build
/// without the CUDA module.
std::unique_ptr<Device> makeCudaDevice();

}  // namespace veldor::gpu
