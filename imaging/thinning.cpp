#include "imaging/thinning.h"

#include "imaging/plane_allocation.h"
#include "imaging/set_pixels.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace veldor {
namespace {

using DeletionTable = std::array<std::uint8_t, 256>;

// The deletion decision of one pass for every 8-neighbourhood, bit k-2 holding pk (p2 = north, then
// clockwise to p9 = north-west).
DeletionTable buildDeletionTable(int pass) {
  DeletionTable table{};
  for (int code = 0; code < 256; ++code) {
    int p[10] = {};
    for (int k = 2; k <= 9; ++k) p[k] = (code >> (k - 2)) & 1;
    int transitions = 0;
    int setCount = 0;
    for (int k = 2; k <= 9; ++k) {
      const int next = k == 9 ? p[2] : p[k + 1];
      transitions += (p[k] == 0 && next == 1);
      setCount += p[k];
    }
    const int m1 = pass == 0 ? p[2] * p[4] * p[6] : p[2] * p[4] * p[8];
    const int m2 = pass == 0 ? p[4] * p[6] * p[8] : p[2] * p[6] * p[8];
    table[code] = transitions == 1 && setCount >= 2 && setCount <= 6 && m1 == 0 && m2 == 0;
  }
  return table;
}

// Bits of a pixel's byte while thinning.
constexpr std::uint8_t kSet = 1;        // the pixel belongs to the shape
constexpr std::uint8_t kQueued0 = 2;    // waits to be judged by pass 0
constexpr std::uint8_t kQueued1 = 4;    // waits to be judged by pass 1
constexpr std::uint8_t kFrozen = 8;     // on the outermost rows or columns: never removed

// Rows each thread thins beyond its band, above and below: a sub-iteration carries a change at most
// one row further, so the band's own rows come out as the whole image's would as long as the band
// needs at most kBandHalo − 2 sub-iterations (31 iterations: vessels and blobs up to about 60 pixels
// across).
constexpr int kBandHalo = 64;
// Bands are at least this many rows, so that the halos cost little.
constexpr int kSmallestBand = 4 * kBandHalo;

int neighbourCode(const std::uint8_t* pixel, std::ptrdiff_t step);
void queueNeighbours(std::uint8_t* base, std::ptrdiff_t step, int offset, LargeVector<int>* pending);
int thinWhole(cv::Mat& img);
bool thinInBands(cv::Mat& img, int bands);

}  // namespace

void thinSkeleton(cv::Mat& img) {
  CV_Assert(img.type() == CV_8UC1);
  CV_Assert(static_cast<double>(img.step[0]) * img.rows < 2147483647.0);
  // Two bands per thread, so that a thread held up by another process leaves work to the others.
  const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
  const int bands = threads > 1 ? std::min(2 * threads, img.rows / kSmallestBand) : 1;
  if (bands < 2 || !thinInBands(img, bands)) thinWhole(img);
}

void thinningPass(cv::Mat& img, int pass) {
  CV_Assert(img.type() == CV_8UC1 && (pass == 0 || pass == 1));
  const DeletionTable table = buildDeletionTable(pass);
  cv::Mat marker = cv::Mat::zeros(img.size(), CV_8U);
  const int rows = img.rows;
  const int cols = img.cols;
#pragma omp parallel for schedule(static)
  for (int i = 1; i < rows - 1; ++i) {
    const std::uint8_t* above = img.ptr<std::uint8_t>(i - 1);
    const std::uint8_t* here = img.ptr<std::uint8_t>(i);
    const std::uint8_t* below = img.ptr<std::uint8_t>(i + 1);
    std::uint8_t* marked = marker.ptr<std::uint8_t>(i);
    for (int j = 1; j < cols - 1; ++j) {
      if (here[j] == 0) continue;  // removing a background pixel would change nothing
      const int code = (above[j] != 0) | (above[j + 1] != 0) << 1 | (here[j + 1] != 0) << 2 |
                       (below[j + 1] != 0) << 3 | (below[j] != 0) << 4 | (below[j - 1] != 0) << 5 |
                       (here[j - 1] != 0) << 6 | (above[j - 1] != 0) << 7;
      marked[j] = table[code];
    }
  }
  img.setTo(0, marker);
}

namespace {

// Thins img (the whole image, its outermost rows and columns kept) as thinSkeleton does, on one
// thread; returns the number of sub-iterations, the last two of which changed nothing.
int thinWhole(cv::Mat& img) {
  const int rows = img.rows;
  const int cols = img.cols;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(img.step[0]);
  std::uint8_t* base = img.data;
  static const DeletionTable tables[2] = {buildDeletionTable(0), buildDeletionTable(1)};

  for (int i = 0; i < rows; ++i) {
    std::uint8_t* row = img.ptr<std::uint8_t>(i);
    for (int j = 0; j < cols; ++j) row[j] = row[j] >> 7;  // 128 and more: kSet
    if (i == 0 || i == rows - 1) {
      for (int j = 0; j < cols; ++j) row[j] |= row[j] << 3;  // kSet: also kFrozen
    } else {
      row[0] |= row[0] << 3;
      row[cols - 1] |= row[cols - 1] << 3;
    }
  }

  // At first every interior pixel that could go: one with at most six set neighbours.
  static const std::array<bool, 256> fewNeighbours = [] {
    std::array<bool, 256> few{};
    for (int code = 0; code < 256; ++code) few[code] = std::bitset<8>(code).count() <= 6;
    return few;
  }();
  LargeVector<int> pending[2];
  for (int i = 1; i < rows - 1; ++i) {
    const std::uint8_t* row = img.ptr<std::uint8_t>(i);
    for (int j = nextSetPixel(row, 1, cols - 1); j < cols - 1; j = nextSetPixel(row, j + 1, cols - 1)) {
      if (fewNeighbours[neighbourCode(row + j, step)]) {
        const int offset = static_cast<int>(i * step + j);
        base[offset] |= kQueued0 | kQueued1;
        pending[0].push_back(offset);
      }
    }
  }
  pending[1] = pending[0];

  LargeVector<int> removed;
  int subIterations = 0;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int pass = 0; pass < 2; ++pass, ++subIterations) {
      const std::uint8_t queued = pass == 0 ? kQueued0 : kQueued1;
      removed.clear();
      for (const int offset : pending[pass]) {
        std::uint8_t& pixel = base[offset];
        pixel &= static_cast<std::uint8_t>(~queued);
        if ((pixel & kSet) && tables[pass][neighbourCode(&pixel, step)]) removed.push_back(offset);
      }
      pending[pass].clear();
      // Judged on the image as it was before the pass: the removals are made only now.
      for (const int offset : removed) base[offset] &= static_cast<std::uint8_t>(~kSet);
      for (const int offset : removed) queueNeighbours(base, step, offset, pending);
      changed = changed || !removed.empty();
    }
  }

  for (int i = 0; i < rows; ++i) {
    std::uint8_t* row = img.ptr<std::uint8_t>(i);
    for (int j = nextSetPixel(row, 0, cols); j < cols; j = nextSetPixel(row, j + 1, cols)) {
      row[j] = (row[j] & kSet) ? 255 : 0;
    }
  }
  return subIterations;
}

// Thins img in `bands` bands of rows, side by side: each band is thinned on a copy reaching kBandHalo
// rows beyond it (within the image), whose own outermost rows stay, and its own rows are copied back.
// Returns false, leaving img as it was, when a band needed too many sub-iterations for its halo.
bool thinInBands(cv::Mat& img, int bands) {
  std::vector<cv::Mat> copies(bands);
  std::vector<int> subIterations(bands, 0);
  const auto firstRowOf = [&](int band) { return static_cast<int>(static_cast<long>(img.rows) * band / bands); };
#pragma omp parallel for schedule(dynamic)
  for (int band = 0; band < bands; ++band) {
    const int top = std::max(0, firstRowOf(band) - kBandHalo);
    const int bottom = std::min(img.rows, firstRowOf(band + 1) + kBandHalo);
    copies[band] = allocatePlane(bottom - top, img.cols, CV_8UC1);
    img.rowRange(top, bottom).copyTo(copies[band]);
    subIterations[band] = thinWhole(copies[band]);
  }
  if (*std::max_element(subIterations.begin(), subIterations.end()) + 2 > kBandHalo) return false;
  for (int band = 0; band < bands; ++band) {
    const int top = std::max(0, firstRowOf(band) - kBandHalo);
    const int first = firstRowOf(band);
    const int end = firstRowOf(band + 1);
    copies[band].rowRange(first - top, end - top).copyTo(img.rowRange(first, end));
  }
  return true;
}

// The 8-neighbourhood of a pixel as the deletion tables index it: bit k − 2 holds pk (p2 = north, then
// clockwise to p9 = north-west), from the kSet bits of the neighbours' bytes.
int neighbourCode(const std::uint8_t* pixel, std::ptrdiff_t step) {
  const std::uint8_t* above = pixel - step;
  const std::uint8_t* below = pixel + step;
  return (above[0] & kSet) | (above[1] & kSet) << 1 | (pixel[1] & kSet) << 2 | (below[1] & kSet) << 3 |
         (below[0] & kSet) << 4 | (below[-1] & kSet) << 5 | (pixel[-1] & kSet) << 6 | (above[-1] & kSet) << 7;
}

// Queues for both passes every set, movable neighbour of the removed pixel at `offset` not queued yet.
void queueNeighbours(std::uint8_t* base, std::ptrdiff_t step, int offset, LargeVector<int>* pending) {
  const std::ptrdiff_t around[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
  for (const std::ptrdiff_t delta : around) {
    const int neighbour = static_cast<int>(offset + delta);
    std::uint8_t& pixel = base[neighbour];
    if ((pixel & (kSet | kFrozen)) != kSet) continue;
    if (!(pixel & kQueued0)) {
      pixel |= kQueued0;
      pending[0].push_back(neighbour);
    }
    if (!(pixel & kQueued1)) {
      pixel |= kQueued1;
      pending[1].push_back(neighbour);
    }
  }
}

}  // namespace
}  // namespace veldor
