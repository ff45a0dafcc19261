// The text of the "CUDA error: " report, first line to last.
#include "gpu/cuda_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veldor::gpu {
namespace {

// The report is five lines: the error text after "CUDA error: ", then Expression, Function and
// File labels padded so their values start in one column, and the line number last with no
// trailing newline.
TEST(CudaErrorReport, HasFiveLinesEndingWithTheLineNumber) {
  EXPECT_EQ(cudaErrorReport("out of memory", "cudaMalloc( &pNewData, nSize * sizeof( T ) )",
                            "cuda::Vector1<T>::create", "Vector1", 57),
            "CUDA error: out of memory\n"
            "  Expression: cudaMalloc( &pNewData, nSize * sizeof( T ) )\n"
            "  Function:   cuda::Vector1<T>::create\n"
            "  File:       Vector1\n"
            "  Line:       57");
}

// Each null text prints as "Unknown", but a zero line number is printed as 0 rather than replaced.
TEST(CudaErrorReport, MissingTextsAreUnknown) {
  EXPECT_EQ(cudaErrorReport("invalid argument", nullptr, nullptr, nullptr, 0),
            "CUDA error: invalid argument\n"
            "  Expression: Unknown\n"
            "  Function:   Unknown\n"
            "  File:       Unknown\n"
            "  Line:       0");
}

TEST(CudaErrorReport, ThrowsARuntimeErrorWithTheReport) {
  try {
    // throwCudaError must not return; reaching the FAIL means nothing was thrown.
    throwCudaError("invalid configuration argument", "cudaGetLastError()",
                   "particleActivityGpuDistances", "particleActivityGpu", 120);
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    // The thrown message is compared with a report built from the same arguments, so throwing and
    // formatting share one text.
    EXPECT_STREQ(error.what(), cudaErrorReport("invalid configuration argument", "cudaGetLastError()",
                                               "particleActivityGpuDistances",
                                               "particleActivityGpu", 120)
                                   .c_str());
  }
}

}  // namespace
}  // namespace veldor::gpu
