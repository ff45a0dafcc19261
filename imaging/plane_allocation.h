#pragma once
// Full-size planes on 2 MB pages. A process pays a page fault for every 4 KB page it touches for the
// first time, which on some virtual machines costs tens of microseconds: more than decoding or
// filtering the pixels on them. Planes of a few megabytes are therefore taken on 2 MB pages where the
// system offers them (Linux transparent huge pages on request).

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

namespace veldor {

/// Returns an uninitialised, continuous rows x cols plane of `type` whose pixels lie on 2 MB pages
/// where the system gives them (planes under 1 MB are allocated as usual). The plane behaves as any
/// cv::Mat: copies share it, and a later create() of another size reallocates it the same way.
cv::Mat allocatePlane(int rows, int cols, int type);

/// Returns allocatePlane(size.height, size.width, type).
inline cv::Mat allocatePlane(cv::Size size, int type) { return allocatePlane(size.height, size.width, type); }

/// Returns `bytes` of uninitialised memory, on 2 MB pages from 1 MB on as allocatePlane does (such
/// blocks are mapped from the system and return to it when released); release it with
/// releaseLargeBlock.
void* allocateLargeBlock(std::size_t bytes);

/// Releases memory of allocateLargeBlock(bytes).
void releaseLargeBlock(void* block, std::size_t bytes);

/// A standard allocator on allocateLargeBlock, for long lists of pixels.
template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateLargeBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { releaseLargeBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeBlockAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const LargeBlockAllocator<U>&) const { return false; }
};

/// A vector whose storage comes from allocateLargeBlock.
template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

}  // namespace veldor
