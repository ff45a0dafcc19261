#pragma once
// Finding the set pixels of a sparse binary row quickly.

#include <cstdint>
#include <cstring>

namespace veldor {

/// Returns the first column in [from, end) of `row` whose byte is not 0, or end. Zero bytes are
/// skipped eight at a time.
inline int nextSetPixel(const std::uint8_t* row, int from, int end) {
  int j = from;
  while (j < end && (reinterpret_cast<std::uintptr_t>(row + j) & 7) != 0) {
    if (row[j]) return j;
    ++j;
  }
  for (; j + 8 <= end; j += 8) {
    std::uint64_t word;
    std::memcpy(&word, row + j, sizeof(word));
    if (word != 0) break;
  }
  for (; j < end; ++j) {
    if (row[j]) return j;
  }
  return end;
}

}  // namespace veldor
