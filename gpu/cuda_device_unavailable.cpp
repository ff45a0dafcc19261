// Without the CUDA toolkit the CUDA device does not exist; the emulated device still does.
#include "gpu/cuda_device.h"

#ifndef VELDOR_HAVE_CUDA
#include <stdexcept>

namespace veldor::gpu {

bool cudaDeviceBuilt() { return false; }

std::unique_ptr<Device> makeCudaDevice() {
  throw std::runtime_error("The CUDA device was requested, but this build has no CUDA module "
                           "(the CUDA toolkit was not found when it was configured)");
}

}  // namespace veldor::gpu
#endif
