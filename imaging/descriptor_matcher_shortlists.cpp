#include "imaging/descriptor_matcher_shortlists.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veldor {

CandidateShortlists makeShortlists(int candidateCount) {
  CandidateShortlists lists;
  lists.bounds.assign(static_cast<size_t>(candidateCount) * kShortlistSize, 0.0f);
  lists.rows.assign(static_cast<size_t>(candidateCount) * kShortlistSize, -1);
  lists.counts.assign(candidateCount, 0);
  const int padded = (candidateCount + 15) / 16 * 16;
  lists.limits.assign(padded, -std::numeric_limits<float>::infinity());
  std::fill(lists.limits.begin(), lists.limits.begin() + candidateCount, std::numeric_limits<float>::infinity());
  return lists;
}

void mergeShortlists(CandidateShortlists& into, const CandidateShortlists& from) {
  const int candidates = static_cast<int>(into.counts.size());
  for (int j = 0; j < candidates; ++j) {
    const float limit = std::min(into.limits[j], from.limits[j]);
    for (int s = 0; s < from.counts[j]; ++s) {
      const size_t slot = static_cast<size_t>(j) * kShortlistSize + s;
      insertIntoShortlist(into, j, from.bounds[slot], from.rows[slot]);
    }
    // Rows the other part saw but did not keep have bounds not below its limit.
    into.limits[j] = std::min(into.limits[j], limit);
  }
}

bool holdsSmallIntegers(const cv::Mat& descriptors) {
  if (descriptors.depth() != CV_32F || descriptors.cols > 1024) return false;
  for (int i = 0; i < descriptors.rows; ++i) {
    const float* row = descriptors.ptr<float>(i);
    for (int c = 0; c < descriptors.cols; ++c) {
      if (!(std::fabs(row[c]) <= 0x1p20f) || static_cast<float>(static_cast<int>(row[c])) != row[c]) return false;
    }
  }
  return true;
}

// With exact integer distances the search keeps the two smallest distances, the first visited of equal
// ones as the best. The shortlist holds every row whose bound is below the limit; when the second-best
// over the shortlist is below the limit, every other row is farther than both kept distances and the
// search over the shortlist, in the same order, leaves the state of the search over all rows.
bool searchFromShortlist(const CandidateShortlists& lists, int j, const float* candidateRow, const cv::Mat& searched,
                         NearestTwo& state) {
  const int count = lists.counts[j];
  // The shortlisted rows in decreasing order (insertion into a small array).
  const int* listed = lists.rows.data() + static_cast<size_t>(j) * kShortlistSize;
  int rows[kShortlistSize];
  for (int s = 0; s < count; ++s) {
    int k = s;
    for (; k > 0 && rows[k - 1] < listed[s]; --k) rows[k] = rows[k - 1];
    rows[k] = listed[s];
  }
  state = NearestTwo{};
  for (int s = 0; s < count; ++s) {
    updateNearestTwo(state, smallIntegerDistance(candidateRow, searched.ptr<float>(rows[s]), searched.cols), rows[s]);
  }
  return state.second < static_cast<double>(lists.limits[j]);
}

}  // namespace veldor
