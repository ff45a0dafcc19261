#pragma once
// The one report every device failure of the GPU module raises.

#include <string>

namespace veldor::gpu {

/// Returns the report "CUDA error: <errorString>" followed by the lines "  Expression: ",
/// "  Function:   ", "  File:       " and "  Line:       " (the last line, no line end after it).
/// A null expression, function or file is written "Unknown".
std::string cudaErrorReport(const std::string& errorString, const char* expression,
                            const char* function, const char* file, int line);

/// Throws std::runtime_error with cudaErrorReport(...) as its text.
[[noreturn]] void throwCudaError(const std::string& errorString, const char* expression,
                                 const char* function, const char* file, int line);

}  // namespace veldor::gpu
