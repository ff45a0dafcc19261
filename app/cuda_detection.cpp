/*
 * Reports at start whether CUDA acceleration is on: the device is probed once, the matching lines
 * are printed, and the same result is returned to the caller.
 */
#include "app/cuda_detection.h"

#include "gpu/device_query.h"

namespace veldor {

bool detectCudaDevices(std::ostream& out) {
  const bool available = gpu::probeCudaDevices().usableDeviceFound;
  printCudaDetection(available, out);
  return available;
}

void printCudaDetection(bool available, std::ostream& out) {
  if (available) {
    out << "\tCUDA GPU compatible card found\n\tCUDA GPU acceleration ENABLED" << "\n\n";
  } else {
    out << "\tCUDA GPU compatible card not found\n\tminimum CUDA Compute Capability 3.0 required" << "\n";
    out << "\tCUDA GPU acceleration DISABLED\n\tOpenMP CPU acceleration ENABLED" << "\n\n";
  }
}

}  // namespace veldor
