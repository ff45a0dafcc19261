#pragma once
// Whether the objective runs on a CUDA device or on the CPU, as reported at start.

#include <ostream>

namespace veldor {

/// Probes the CUDA devices and prints the result; returns true when one of them can run this
/// build's kernels. A failed device query counts as no device.
bool detectCudaDevices(std::ostream& out);

/// Prints the detection report: the "found" pair of lines when `available`, otherwise the "not
/// found" pair and the CPU fallback pair; each report ends with a blank line.
void printCudaDetection(bool available, std::ostream& out);

}  // namespace veldor
