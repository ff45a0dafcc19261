#include "imaging/descriptor_matcher_search.h"

#include "imaging/descriptor_matcher_shortlists.h"
#include "imaging/descriptor_matcher_tiles.h"
#include "imaging/vector_instructions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldor {

namespace {

constexpr int kQueryBlock = 48;       // searched rows per parallel work item (a multiple of kTileRows)
constexpr int kCandidateBlock = 512;  // candidates per block (a multiple of kPanelWidth)

float skipThreshold(double second);
void scanBlock(const float* lowerBounds, const std::uint16_t* masks, int first, int count, bool descending,
               bool smallIntegers, const float* row, const cv::Mat& candidates, NearestTwo& state);
using IntegerDistance = double (*)(const float* a, const float* b, int n);
IntegerDistance selectIntegerDistance();

}  // namespace

double earlyStopDistance(const float* a, const float* b, int n, double second) {
  const double threshold = static_cast<double>(static_cast<int>(second));
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double diff = static_cast<double>(a[k]) - static_cast<double>(b[k]);
    sum += diff * diff;
    if (k % 8 == 0 && sum > threshold) return kFarDistance;
  }
  return sum;
}

double smallIntegerDistance(const float* a, const float* b, int n) {
  static const IntegerDistance distance = selectIntegerDistance();
  return distance(a, b, n);
}

std::vector<NearestTwo> searchNearestTwoSequential(const cv::Mat& searched, const cv::Mat& candidates,
                                                   bool descending) {
  std::vector<NearestTwo> states(searched.rows);
  for (int i = 0; i < searched.rows; ++i) {
    for (int step = 0; step < candidates.rows; ++step) {
      const int j = descending ? candidates.rows - 1 - step : step;
      updateNearestTwo(states[i],
                       earlyStopDistance(searched.ptr<float>(i), candidates.ptr<float>(j), candidates.cols,
                                         states[i].second),
                       j);
    }
  }
  return states;
}

// Each searched row is handled by one thread from start to end, visiting the candidates in the
// sequential order, so the states are those of the plain search whatever the thread count. The float
// tiles give for every candidate a lower bound of its double distance; a candidate whose bound is not
// below the current second-best can change nothing (abandoned or not, its distance is not smaller),
// and every other candidate goes through the exact rule.
std::vector<NearestTwo> searchNearestTwo(const cv::Mat& searched, const cv::Mat& candidates, bool descending,
                                         bool smallIntegers, CandidateShortlists* shortlists) {
  CV_Assert(searched.type() == CV_32F && candidates.type() == CV_32F && searched.isContinuous() &&
            candidates.isContinuous());
  std::vector<NearestTwo> states(searched.rows);
  if (searched.rows == 0 || candidates.rows == 0) return states;
  CV_Assert(searched.cols == candidates.cols);
  const PackedCandidates packed = packCandidates(candidates);
  const std::vector<float> searchedNorms = squaredNorms(searched);
  const int blockCount = (candidates.rows + kCandidateBlock - 1) / kCandidateBlock;
  const int queryBlocks = (searched.rows + kQueryBlock - 1) / kQueryBlock;

#pragma omp parallel
  {
    std::vector<float> bounds(static_cast<size_t>(kQueryBlock) * kCandidateBlock);
    std::vector<std::uint16_t> masks(static_cast<size_t>(kQueryBlock) * (kCandidateBlock / kPanelWidth));
    std::vector<float> thresholds(kQueryBlock);
    // Each thread gathers shortlists over its own rows; they are merged at the end.
    CandidateShortlists ownLists = shortlists != nullptr ? makeShortlists(candidates.rows) : CandidateShortlists{};
    CandidateShortlists* lists = shortlists != nullptr ? &ownLists : nullptr;
#pragma omp for schedule(dynamic) nowait
    for (int qb = 0; qb < queryBlocks; ++qb) {
      const int rowBegin = qb * kQueryBlock;
      const int rowCount = std::min(kQueryBlock, searched.rows - rowBegin);
      for (int step = 0; step < blockCount; ++step) {
        const int block = descending ? blockCount - 1 - step : step;
        const int first = block * kCandidateBlock;
        const int count = std::min(kCandidateBlock, candidates.rows - first);
        for (int r = 0; r < rowCount; ++r) thresholds[r] = skipThreshold(states[rowBegin + r].second);
        computeLowerBounds(searched, searchedNorms, rowBegin, rowCount, packed, first, count, kCandidateBlock,
                           thresholds.data(), bounds.data(), masks.data(), lists);
        for (int r = 0; r < rowCount; ++r) {
          scanBlock(bounds.data() + static_cast<size_t>(r) * kCandidateBlock,
                    masks.data() + static_cast<size_t>(r) * (kCandidateBlock / kPanelWidth), first, count, descending,
                    smallIntegers, searched.ptr<float>(rowBegin + r), candidates, states[rowBegin + r]);
        }
      }
    }
    if (lists != nullptr) {
#pragma omp critical(veldorMergeShortlists)
      mergeShortlists(*shortlists, ownLists);
    }
  }
  return states;
}

namespace {

// The smallest float not below `second`: for a float bound b, b >= second exactly when b >= this.
float skipThreshold(double second) {
  float threshold = static_cast<float>(second);
  if (static_cast<double>(threshold) < second) threshold = std::nextafter(threshold, std::numeric_limits<float>::infinity());
  return threshold;
}

// Visits the candidates first .. first+count-1 of one block in the search order. Only candidates whose
// bit is set (bound below the second-best at the start of the block, or NaN) can change the state;
// the second-best only falls during the block, so each is checked again against its current value.
void scanBlock(const float* lowerBounds, const std::uint16_t* masks, int first, int count, bool descending,
               bool smallIntegers, const float* row, const cv::Mat& candidates, NearestTwo& state) {
  const int n = candidates.cols;
  const int groups = (count + kPanelWidth - 1) / kPanelWidth;
  float threshold = skipThreshold(state.second);
  for (int g = 0; g < groups; ++g) {
    const int group = descending ? groups - 1 - g : g;
    unsigned bits = masks[group];
    while (bits != 0) {
      const int t = descending ? 31 - __builtin_clz(bits) : __builtin_ctz(bits);
      bits &= ~(1u << t);
      const int k = group * kPanelWidth + t;
      if (lowerBounds[k] >= threshold) continue;
      const int j = first + k;
      const float* candidate = candidates.ptr<float>(j);
      updateNearestTwo(state,
                       smallIntegers ? smallIntegerDistance(row, candidate, n)
                                     : earlyStopDistance(row, candidate, n, state.second),
                       j);
      threshold = skipThreshold(state.second);
    }
  }
}

// Differences of small integers are exact in float, their squares and sums exact in double, so any
// order of summation gives the same distance.
double integerDistanceGeneric(const float* a, const float* b, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double diff = static_cast<double>(a[k]) - static_cast<double>(b[k]);
    sum += diff * diff;
  }
  return sum;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2,fma"))) double integerDistanceAvx2(const float* a, const float* b, int n) {
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256 diff = _mm256_sub_ps(_mm256_loadu_ps(a + k), _mm256_loadu_ps(b + k));
    const __m256d diffLow = _mm256_cvtps_pd(_mm256_castps256_ps128(diff));
    const __m256d diffHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(diff, 1));
    low = _mm256_fmadd_pd(diffLow, diffLow, low);
    high = _mm256_fmadd_pd(diffHigh, diffHigh, high);
  }
  alignas(32) double lanes[4];
  _mm256_store_pd(lanes, _mm256_add_pd(low, high));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) + integerDistanceGeneric(a + k, b + k, n - k);
}
#endif

IntegerDistance selectIntegerDistance() {
#if defined(__x86_64__) || defined(__i386__)
  if (mayUse(VectorInstructions::Avx2)) return integerDistanceAvx2;
#endif
  return integerDistanceGeneric;
}

}  // namespace

}  // namespace veldor
