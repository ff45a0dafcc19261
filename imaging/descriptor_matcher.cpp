#include "imaging/descriptor_matcher.h"

#include "imaging/descriptor_matcher_search.h"
#include "imaging/descriptor_matcher_shortlists.h"

#include <algorithm>

namespace veldor {

namespace {

cv::Mat asFloatRows(const cv::Mat& descriptors, bool scaleBy255);
float ratioSquared(bool strict);
bool passesRatio(const NearestTwo& state, float ratio2);
// Both descriptor sets as float rows (scaled to the library's range when asked) and the squared ratio
// bound of the test.
struct MatchInputs {
  cv::Mat query;
  cv::Mat train;
  float ratio2 = 0.0f;
};
MatchInputs matchInputs(const cv::Mat& query, const cv::Mat& train, bool scaleBy255, bool strict);
NearestTwo searchOne(const float* row, const cv::Mat& candidates, bool descending);
std::vector<NearestTwo> reverseSearches(const cv::Mat& query, const cv::Mat& train, const std::vector<int>& reverseRows,
                                        bool smallIntegers, const CandidateShortlists* shortlists);

}  // namespace

std::vector<cv::DMatch> matchDescriptors(const cv::Mat& query, const cv::Mat& train, bool scaleBy255, bool strict) {
  std::vector<cv::DMatch> matches;
  if (query.empty() || train.empty()) return matches;
  const auto [q, t, ratio2] = matchInputs(query, train, scaleBy255, strict);

  // Forward searches of all query rows are independent of one another, and the reverse search from
  // a train row does not depend on which query chose it: run each distinct reverse search once. With
  // small integer descriptors the forward pass also keeps, for every train row, its nearest query
  // rows by bound, which decide most reverse searches without visiting all query rows again.
  const bool shortlisted = holdsSmallIntegers(q) && holdsSmallIntegers(t);
  CandidateShortlists shortlists = shortlisted ? makeShortlists(t.rows) : CandidateShortlists{};
  const std::vector<NearestTwo> forward = searchNearestTwo(q, t, false, shortlisted, shortlisted ? &shortlists : nullptr);
  std::vector<int> reverseSlot(t.rows, -1);
  std::vector<int> reverseRows;
  for (const NearestTwo& f : forward) {
    if (passesRatio(f, ratio2) && reverseSlot[f.bestIndex] < 0) {
      reverseSlot[f.bestIndex] = static_cast<int>(reverseRows.size());
      reverseRows.push_back(f.bestIndex);
    }
  }
  const std::vector<NearestTwo> reverse =
      reverseSearches(q, t, reverseRows, shortlisted, shortlisted ? &shortlists : nullptr);

  for (int i = 0; i < q.rows; ++i) {
    const NearestTwo& f = forward[i];
    if (!passesRatio(f, ratio2)) continue;
    const NearestTwo& r = reverse[reverseSlot[f.bestIndex]];
    if (r.bestIndex == i && passesRatio(r, ratio2)) matches.emplace_back(i, f.bestIndex, -1, 0.0f);
  }
  return matches;
}

std::vector<cv::DMatch> matchDescriptorsSequential(const cv::Mat& query, const cv::Mat& train, bool scaleBy255,
                                                   bool strict) {
  std::vector<cv::DMatch> matches;
  if (query.empty() || train.empty()) return matches;
  const auto [q, t, ratio2] = matchInputs(query, train, scaleBy255, strict);
  for (int i = 0; i < q.rows; ++i) {
    const NearestTwo forward = searchOne(q.ptr<float>(i), t, false);
    if (!passesRatio(forward, ratio2)) continue;
    const NearestTwo reverse = searchOne(t.ptr<float>(forward.bestIndex), q, true);
    if (reverse.bestIndex == i && passesRatio(reverse, ratio2)) matches.emplace_back(i, forward.bestIndex, -1, 0.0f);
  }
  return matches;
}

namespace {

// The rows as a continuous CV_32F matrix (scaled by 255 on request), read only: the caller's own
// matrix when it already is one and needs no scaling, a copy otherwise.
cv::Mat asFloatRows(const cv::Mat& descriptors, bool scaleBy255) {
  if (!scaleBy255 && descriptors.type() == CV_32F && descriptors.isContinuous()) return descriptors;
  cv::Mat out;
  descriptors.convertTo(out, CV_32F, scaleBy255 ? 255.0 : 1.0);
  return out.isContinuous() ? out : out.clone();
}

// r² formed in single precision: 0.25 for the strict test, 0.64 otherwise.
float ratioSquared(bool strict) {
  const float r = strict ? 0.5f : 0.8f;
  return r * r;
}

bool passesRatio(const NearestTwo& state, float ratio2) {
  return state.bestIndex >= 0 && state.best < static_cast<double>(ratio2) * state.second;
}

// The descending searches from the given train rows over all query rows: from the shortlists where
// they decide, the rest together by the blocked search.
std::vector<NearestTwo> reverseSearches(const cv::Mat& query, const cv::Mat& train, const std::vector<int>& reverseRows,
                                        bool smallIntegers, const CandidateShortlists* shortlists) {
  const int count = static_cast<int>(reverseRows.size());
  std::vector<NearestTwo> reverse(count);
  std::vector<char> decided(count, 0);
  if (shortlists != nullptr) {
#pragma omp parallel for schedule(static)
    for (int r = 0; r < count; ++r) {
      decided[r] = searchFromShortlist(*shortlists, reverseRows[r], train.ptr<float>(reverseRows[r]), query, reverse[r]);
    }
  }
  std::vector<int> rest;
  for (int r = 0; r < count; ++r) {
    if (!decided[r]) rest.push_back(r);
  }
  if (rest.empty()) return reverse;
  cv::Mat searched(static_cast<int>(rest.size()), train.cols, CV_32F);
  for (int k = 0; k < searched.rows; ++k) train.row(reverseRows[rest[k]]).copyTo(searched.row(k));
  const std::vector<NearestTwo> searchedStates = searchNearestTwo(searched, query, true, smallIntegers);
  for (int k = 0; k < searched.rows; ++k) reverse[rest[k]] = searchedStates[k];
  return reverse;
}

MatchInputs matchInputs(const cv::Mat& query, const cv::Mat& train, bool scaleBy255, bool strict) {
  CV_Assert(query.cols == train.cols);
  return {asFloatRows(query, scaleBy255), asFloatRows(train, scaleBy255), ratioSquared(strict)};
}

NearestTwo searchOne(const float* row, const cv::Mat& candidates, bool descending) {
  NearestTwo state;
  const int n = candidates.cols;
  for (int step = 0; step < candidates.rows; ++step) {
    const int j = descending ? candidates.rows - 1 - step : step;
    updateNearestTwo(state, earlyStopDistance(row, candidates.ptr<float>(j), n, state.second), j);
  }
  return state;
}

}  // namespace

}  // namespace veldor
