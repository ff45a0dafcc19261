#include "imaging/plane_allocation.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace veldor {
namespace {

constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kSmallestLargePlane = std::size_t(1) << 20;

// Returns `bytes` (at least 1 MB) of fresh memory mapped from the system, aligned to 2 MB, rounded up
// to whole 2 MB pages and marked for huge pages before anything touches it. Released with
// releaseOnLargePages, it goes straight back to the system.
void* allocateOnLargePages(std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Map a page more than needed and unmap what lies before the first 2 MB boundary and after the end.
  void* mapped = mmap(nullptr, rounded + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t after = start + rounded + kLargePage - (aligned + rounded);
  if (after > 0) munmap(reinterpret_cast<void*>(aligned + rounded), after);
  void* data = reinterpret_cast<void*>(aligned);
  (void)madvise(data, rounded, MADV_HUGEPAGE);  // only advice: without it the pages are small
  return data;
#else
  void* data = std::aligned_alloc(kLargePage, rounded);
  if (!data) throw std::bad_alloc();
  return data;
#endif
}

// Releases memory of allocateOnLargePages(bytes).
void releaseOnLargePages(void* data, std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  munmap(data, rounded);
#else
  (void)rounded;
  std::free(data);
#endif
}

// The library's standard allocation on allocateLargeBlock. Headers over memory the caller owns are
// left to the standard allocator.
class LargePageAllocator final : public cv::MatAllocator {
 public:
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    if (data0) return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data0, step, flags, usage);
    std::size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; --i) {
      if (step) step[i] = total;
      total *= sizes[i];
    }
    uchar* data = static_cast<uchar*>(allocateLargeBlock(total));
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    releaseLargeBlock(u->origdata, u->size);
    delete u;
  }
};

const LargePageAllocator* largePageAllocator() {
  // Never destroyed: planes may outlive every other static object.
  static const LargePageAllocator* const allocator = new LargePageAllocator;
  return allocator;
}

}  // namespace

void* allocateLargeBlock(std::size_t bytes) {
  if (bytes < kSmallestLargePlane) {
    void* data = std::aligned_alloc(64, (bytes + 64) / 64 * 64);  // as the library aligns its planes
    if (!data) throw std::bad_alloc();
    return data;
  }
  return allocateOnLargePages(bytes);
}

void releaseLargeBlock(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kSmallestLargePlane) {
    std::free(block);
  } else {
    releaseOnLargePages(block, bytes);
  }
}

cv::Mat allocatePlane(int rows, int cols, int type) {
  cv::Mat plane;
  if (static_cast<std::size_t>(rows) * cols * CV_ELEM_SIZE(type) >= kSmallestLargePlane) {
    plane.allocator = const_cast<LargePageAllocator*>(largePageAllocator());
  }
  plane.create(rows, cols, type);
  return plane;
}

}  // namespace veldor
