// cuda::Vector1 over the emulated device: it grows, never shrinks, keeps its block when large enough,
// and reports failed allocations and copies without losing its block.
#include "gpu/vector1.h"

#include "gpu/emulated_device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace veldor::gpu {
namespace {

std::vector<int> readBack(EmulatedDevice& device, const cuda::Vector1<int>& array) {
  std::vector<int> values(array.size());
  EXPECT_EQ(device.copyToHost(values.data(), array.data(), values.size() * sizeof(int)), 0);
  return values;
}

// The report's text without its line number.
std::string reportWithoutLine(const std::runtime_error& error) {
  const std::string text = error.what();
  return text.substr(0, text.rfind("  Line:       "));
}

TEST(Vector1, StartsEmpty) {
  EmulatedDevice device(1024);
  const cuda::Vector1<float> array(device);
  EXPECT_EQ(array.data(), nullptr);
  EXPECT_EQ(array.size(), 0);
  EXPECT_EQ(array.capacity(), 0);
}

TEST(Vector1, CreateGrowsButNeverShrinks) {
  EmulatedDevice device(1024);
  cuda::Vector1<float> array(device);
  array.create(10);
  float* const first = array.data();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(device.allocatedBytes(), 40u);

  array.create(4);  // smaller: same block, only the size changes
  EXPECT_EQ(array.data(), first);
  EXPECT_EQ(array.size(), 4);
  EXPECT_EQ(array.capacity(), 10);

  array.create(10);  // exactly the capacity: still the same block
  EXPECT_EQ(array.data(), first);

  array.create(25);  // larger: a block of exactly 25, the old one freed
  EXPECT_EQ(array.size(), 25);
  EXPECT_EQ(array.capacity(), 25);
  EXPECT_EQ(device.allocatedBytes(), 100u);
}

TEST(Vector1, AssignCopiesIntoTheBlockOrAFreshOne) {
  EmulatedDevice device(1024);
  cuda::Vector1<int> array(device);
  const std::vector<int> five{1, 2, 3, 4, 5};
  array.assign(five.data(), 5);
  int* const first = array.data();
  EXPECT_EQ(readBack(device, array), five);

  const std::vector<int> two{8, 9};
  array.assign(two.data(), 2);  // fits: same block
  EXPECT_EQ(array.data(), first);
  EXPECT_EQ(array.capacity(), 5);
  EXPECT_EQ(readBack(device, array), two);

  array.assign(nullptr, 0);  // nothing to copy
  EXPECT_EQ(array.size(), 0);
  EXPECT_EQ(array.data(), first);

  const std::vector<int> seven{1, 1, 2, 3, 5, 8, 13};
  array.assign(seven.data(), 7);  // too large: a fresh block of 7
  EXPECT_EQ(array.capacity(), 7);
  EXPECT_EQ(readBack(device, array), seven);
  EXPECT_EQ(device.allocatedBytes(), 28u);
}

TEST(Vector1, DestructionFreesTheBlock) {
  EmulatedDevice device(1024);
  {
    cuda::Vector1<double> array(device);
    array.create(16);
    EXPECT_EQ(device.allocatedBytes(), 128u);
  }
  EXPECT_EQ(device.allocatedBytes(), 0u);
}

TEST(Vector1, FailedAllocationReportsAndKeepsTheOldBlock) {
  EmulatedDevice device(1024, 64);  // at most 64 bytes held at once
  cuda::Vector1<int> array(device);
  const std::vector<int> four{4, 3, 2, 1};
  array.assign(four.data(), 4);
  try {
    array.create(20);
    FAIL() << "no report";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(reportWithoutLine(error),
              "CUDA error: out of memory\n"
              "  Expression: cudaMalloc( &pNewData, nSize * sizeof( T ) )\n"
              "  Function:   cuda::Vector1<T>::create\n"
              "  File:       Vector1\n");
  }
  EXPECT_EQ(array.capacity(), 4);
  EXPECT_EQ(readBack(device, array), four);

  const std::vector<int> many(20, 6);
  try {
    array.assign(many.data(), 20);
    FAIL() << "no report";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(reportWithoutLine(error),
              "CUDA error: out of memory\n"
              "  Expression: cudaMalloc( &pNewData, nSize * sizeof( T ) )\n"
              "  Function:   cuda::Vector1<T>::assign\n"
              "  File:       Vector1\n");
  }
  EXPECT_EQ(readBack(device, array), four);
}

TEST(Vector1, FailedCopyReportsAndFreesTheNewBlock) {
  EmulatedDevice device(1024);
  cuda::Vector1<int> array(device);
  const std::vector<int> three{7, 8, 9};
  array.assign(three.data(), 3);

  // A null host pointer makes the copy fail: into a fresh block …
  try {
    array.assign(nullptr, 6);
    FAIL() << "no report";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(reportWithoutLine(error),
              "CUDA error: invalid argument\n"
              "  Expression: cudaMemcpy( pNewData, pData, nSize * sizeof( T ), "
              "cudaMemcpyHostToDevice )\n"
              "  Function:   cuda::Vector1<T>::assign\n"
              "  File:       Vector1\n");
  }
  EXPECT_EQ(device.allocatedBytes(), 12u);  // the fresh block is gone, the old one kept
  EXPECT_EQ(readBack(device, array), three);

  // … and into the existing block.
  try {
    array.assign(nullptr, 2);
    FAIL() << "no report";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(reportWithoutLine(error),
              "CUDA error: invalid argument\n"
              "  Expression: cudaMemcpy( m_pData, pData, nSize * sizeof( T ), "
              "cudaMemcpyHostToDevice )\n"
              "  Function:   cuda::Vector1<T>::assign\n"
              "  File:       Vector1\n");
  }
}

}  // namespace
}  // namespace veldor::gpu
