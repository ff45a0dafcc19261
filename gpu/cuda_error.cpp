/*
 * Formats a failed device call into one multi-line report and throws it as std::runtime_error;
 * throwCudaError builds its message through cudaErrorReport, so both paths give the same text.
 */
#include "gpu/cuda_error.h"

#include <stdexcept>

namespace veldor::gpu {

namespace {
// Puts "Unknown" in place of a null C string, which std::string concatenation cannot take.
const char* orUnknown(const char* text) { return text != nullptr ? text : "Unknown"; }
}  // namespace

std::string cudaErrorReport(const std::string& errorString, const char* expression,
                            const char* function, const char* file, int line) {
  std::string report = "CUDA error: " + errorString + "\n";
  report += std::string("  Expression: ") + orUnknown(expression) + "\n";
  report += std::string("  Function:   ") + orUnknown(function) + "\n";
  report += std::string("  File:       ") + orUnknown(file) + "\n";
  report += "  Line:       " + std::to_string(line);
  return report;
}

void throwCudaError(const std::string& errorString, const char* expression, const char* function,
                    const char* file, int line) {
  throw std::runtime_error(cudaErrorReport(errorString, expression, function, file, line));
}

}  // namespace veldor::gpu
