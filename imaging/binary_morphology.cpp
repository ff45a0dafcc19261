#include "imaging/binary_morphology.h"

#include "imaging/plane_allocation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The row loops are also compiled for wider vector sets and chosen at load time; they compare bytes,
// so every version gives the same result.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VELDOR_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VELDOR_WIDE_VECTORS
#endif

namespace veldor {
namespace {

// Output rows per band: with the rows the sequence reaches beyond it, two copies of a band of a
// 2912-column image fit in a core's second-level cache.
constexpr int kBandRows = 128;

// One thread's copies of a band (and the rows it reaches), and one padded row. Kept from call to call,
// so that later maps reuse the memory the first one touched.
struct BandBuffers {
  LargeVector<std::uint8_t> current, next, padded;
};

std::vector<MorphologyStep> mergedSteps(const std::vector<MorphologyStep>& steps);
void runBand(const cv::Mat& map, const std::vector<MorphologyStep>& steps, int reach, int firstRow, int endRow,
             BandBuffers& buffers, cv::Mat& out);

}  // namespace

cv::Mat applyMorphology(const cv::Mat& map, const std::vector<MorphologyStep>& steps) {
  CV_Assert(map.type() == CV_8UC1);
  const std::vector<MorphologyStep> merged = mergedSteps(steps);
  int reach = 0;
  for (const MorphologyStep& step : merged) reach += step.radius;
  cv::Mat out = allocatePlane(map.size(), CV_8UC1);
  const int bands = (map.rows + kBandRows - 1) / kBandRows;
#pragma omp parallel
  {
    static thread_local BandBuffers buffers;
#pragma omp for schedule(dynamic)
    for (int band = 0; band < bands; ++band) {
      runBand(map, merged, reach, band * kBandRows, std::min(map.rows, (band + 1) * kBandRows), buffers, out);
    }
  }
  return out;
}

namespace {

// Consecutive steps of the same kind make one step with the summed radius (a square grown by a square
// is the square of the summed radius, also where the image edge clips them); steps of radius 0 go.
std::vector<MorphologyStep> mergedSteps(const std::vector<MorphologyStep>& steps) {
  std::vector<MorphologyStep> merged;
  for (const MorphologyStep& step : steps) {
    CV_Assert(step.radius >= 0);
    if (step.radius == 0) continue;
    if (!merged.empty() && merged.back().dilate == step.dilate) {
      merged.back().radius += step.radius;
    } else {
      merged.push_back(step);
    }
  }
  return merged;
}

// out[j] = the extreme of in[j − radius .. j + radius] (columns beyond the row not counting), radius
// >= 1; in and out may be the same row. padded holds cols + 2 radius bytes.
VELDOR_WIDE_VECTORS void extremeAcross(const std::uint8_t* in, std::uint8_t* out, int cols, int radius, bool dilate,
                                       std::uint8_t* padded) {
  const std::uint8_t neutral = dilate ? 0 : 255;
  std::memset(padded, neutral, radius);
  std::memcpy(padded + radius, in, cols);
  std::memset(padded + radius + cols, neutral, radius);
  if (dilate) {
    for (int j = 0; j < cols; ++j) out[j] = std::max(padded[j], padded[j + 1]);
  } else {
    for (int j = 0; j < cols; ++j) out[j] = std::min(padded[j], padded[j + 1]);
  }
  for (int d = 2; d <= 2 * radius; ++d) {
    const std::uint8_t* shifted = padded + d;
    if (dilate) {
      for (int j = 0; j < cols; ++j) out[j] = std::max(out[j], shifted[j]);
    } else {
      for (int j = 0; j < cols; ++j) out[j] = std::min(out[j], shifted[j]);
    }
  }
}

// out[j] = the extreme of rows[0][j] .. rows[count − 1][j].
VELDOR_WIDE_VECTORS void extremeDown(const std::uint8_t* const* rows, int count, std::uint8_t* out, int cols,
                                     bool dilate) {
  if (count == 1) {
    std::memcpy(out, rows[0], cols);
    return;
  }
  const std::uint8_t* first = rows[0];
  const std::uint8_t* second = rows[1];
  if (dilate) {
    for (int j = 0; j < cols; ++j) out[j] = std::max(first[j], second[j]);
  } else {
    for (int j = 0; j < cols; ++j) out[j] = std::min(first[j], second[j]);
  }
  for (int k = 2; k < count; ++k) {
    const std::uint8_t* row = rows[k];
    if (dilate) {
      for (int j = 0; j < cols; ++j) out[j] = std::max(out[j], row[j]);
    } else {
      for (int j = 0; j < cols; ++j) out[j] = std::min(out[j], row[j]);
    }
  }
}

// Writes rows [firstRow, endRow) of the sequence's result to out. The band's copy starts with the rows
// [firstRow − reach, endRow + reach) of the map (within the image); each step leaves correct only the
// rows whose square lies within the rows correct before it (or beyond the image edge), so the correct
// rows shrink by the step's radius on each side that is not the image edge.
void runBand(const cv::Mat& map, const std::vector<MorphologyStep>& steps, int reach, int firstRow, int endRow,
             BandBuffers& buffers, cv::Mat& out) {
  const int rows = map.rows;
  const int cols = map.cols;
  const int top = std::max(0, firstRow - reach);
  const int bottom = std::min(rows, endRow + reach);
  const std::size_t bandBytes = static_cast<std::size_t>(bottom - top) * cols;
  buffers.current.resize(bandBytes);
  buffers.next.resize(bandBytes);
  buffers.padded.resize(cols + 2 * static_cast<std::size_t>(reach));

  // The first step reads the map itself; the last writes only the band's own rows, into out.
  std::vector<const std::uint8_t*> window;
  int correctFirst = top, correctEnd = bottom;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const MorphologyStep& step = steps[k];
    const int r = step.radius;
    std::uint8_t* current = buffers.current.data();
    for (int i = correctFirst; i < correctEnd; ++i) {
      std::uint8_t* row = current + static_cast<std::size_t>(i - top) * cols;
      extremeAcross(k == 0 ? map.ptr(i) : row, row, cols, r, step.dilate, buffers.padded.data());
    }
    const bool last = k + 1 == steps.size();
    const int nextFirst = last ? firstRow : correctFirst == 0 ? 0 : correctFirst + r;
    const int nextEnd = last ? endRow : correctEnd == rows ? rows : correctEnd - r;
    for (int i = nextFirst; i < nextEnd; ++i) {
      window.clear();
      for (int j = std::max(correctFirst, i - r); j <= std::min(correctEnd - 1, i + r); ++j) {
        window.push_back(current + static_cast<std::size_t>(j - top) * cols);
      }
      std::uint8_t* target = last ? out.ptr(i) : buffers.next.data() + static_cast<std::size_t>(i - top) * cols;
      extremeDown(window.data(), static_cast<int>(window.size()), target, cols, step.dilate);
    }
    std::swap(buffers.current, buffers.next);
    correctFirst = nextFirst;
    correctEnd = nextEnd;
  }
  if (steps.empty()) {
    for (int i = firstRow; i < endRow; ++i) std::memcpy(out.ptr(i), map.ptr(i), cols);
  }
}

}  // namespace
}  // namespace veldor
