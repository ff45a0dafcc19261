#include "gpu/device_query.h"

#ifndef VELDOR_HAVE_CUDA
namespace veldor::gpu {

// Without the CUDA module there is no device to use.
DeviceProbe probeCudaDevices() { return {}; }

}  // namespace veldor::gpu
#endif
