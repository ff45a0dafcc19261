#pragma once
// Per-candidate shortlists of the nearest searched rows, gathered from the float lower bounds of one
// search so that the searches in the other direction need not visit every row again.

#include "imaging/descriptor_matcher_search.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

namespace veldor {

constexpr int kShortlistSize = 8;  // searched rows kept per candidate

/// For every candidate, up to kShortlistSize searched rows with the smallest float lower bounds of
/// their distance seen so far, and a limit: every seen row not in the list has a bound not below it
/// (+inf while the list is not full). Limits are padded with −inf to a multiple of 16 candidates.
struct CandidateShortlists {
  std::vector<float> bounds;  // candidate j, slot s at j * kShortlistSize + s
  std::vector<int> rows;      // searched row of each slot
  std::vector<int> counts;    // filled slots per candidate
  std::vector<float> limits;
};

/// Returns empty shortlists for `candidateCount` candidates.
CandidateShortlists makeShortlists(int candidateCount);

/// Records that searched row `row` has lower bound `bound` to candidate j (ignored unless below the limit).
/// A full list drops its largest bound for the new one; the limit becomes the largest bound kept (not
/// above the dropped one) unless it is already lower (a merge may have lowered it).
inline void insertIntoShortlist(CandidateShortlists& lists, int j, float bound, int row) {
  if (!(bound < lists.limits[j])) return;
  float* bounds = lists.bounds.data() + static_cast<size_t>(j) * kShortlistSize;
  int* rows = lists.rows.data() + static_cast<size_t>(j) * kShortlistSize;
  int& count = lists.counts[j];
  if (count < kShortlistSize) {
    bounds[count] = bound;
    rows[count] = row;
    if (++count < kShortlistSize) return;
  } else {
    int largest = 0;
    for (int s = 1; s < kShortlistSize; ++s) largest = bounds[s] > bounds[largest] ? s : largest;
    bounds[largest] = bound;
    rows[largest] = row;
  }
  float limit = bounds[0];
  for (int s = 1; s < kShortlistSize; ++s) limit = std::max(limit, bounds[s]);
  lists.limits[j] = std::min(lists.limits[j], limit);
}

/// Folds the shortlists of another part of the searched rows into `into` (same candidates).
void mergeShortlists(CandidateShortlists& into, const CandidateShortlists& from);

/// True when every component is an integer of magnitude at most 2²⁰ and rows are at most 1024 wide:
/// then every squared distance is an exact integer in double, the early stop never abandons a
/// candidate below the second-best, and a search keeps exactly the two smallest distances.
bool holdsSmallIntegers(const cv::Mat& descriptors);

/// For candidate j (its row `candidateRow`), the state of the descending search over all rows of
/// `searched`, found from the shortlist alone: returns false when the shortlist cannot decide it.
/// Valid only when both matrices hold small integers (holdsSmallIntegers) and the shortlists cover
/// every row of `searched`.
bool searchFromShortlist(const CandidateShortlists& lists, int j, const float* candidateRow, const cv::Mat& searched,
                         NearestTwo& state);

}  // namespace veldor
