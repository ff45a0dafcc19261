#pragma once
// The nearest-two search under the matcher: the exact per-candidate rule shared by the plain and the
// fast search, and the fast blocked search itself.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

struct CandidateShortlists;

/// The distance a candidate gets when it is abandoned early, and the start value of best and second.
constexpr double kFarDistance = 2147483647.0;

/// The state of one search: the two smallest squared distances seen and the index of the nearest.
struct NearestTwo {
  double best = kFarDistance;
  double second = kFarDistance;
  int bestIndex = -1;
};

/// Returns the squared distance of two float rows of length n accumulated in double, or kFarDistance
/// as soon as the partial sum after component 0, 8, 16, … exceeds `second` truncated to an integer.
double earlyStopDistance(const float* a, const float* b, int n, double second);

/// Returns the exact squared distance of two rows of small integers (see holdsSmallIntegers()). For
/// such rows every candidate that earlyStopDistance() abandons is farther than the second-best, so the
/// search may use this distance instead and leave the same state.
double smallIntegerDistance(const float* a, const float* b, int n);

/// Folds candidate `index` at squared distance d into the state: only strict improvements count.
inline void updateNearestTwo(NearestTwo& state, double d, int index) {
  if (d < state.second) {
    if (d < state.best) {
      state.second = state.best;
      state.best = d;
      state.bestIndex = index;
    } else {
      state.second = d;
    }
  }
}

/// Returns, for every row of `searched` (CV_32F, continuous), the state that the plain sequential
/// search over the rows of `candidates` (same width) leaves: candidates visited in increasing row
/// order, or decreasing when `descending`, each through earlyStopDistance() and updateNearestTwo().
/// A float pre-pass with a proven error bound skips the candidates that cannot change the state;
/// the others are confirmed in double (by smallIntegerDistance() when `smallIntegers` says that both
/// matrices hold small integers). Parallel over the searched rows; deterministic. With `shortlists`
/// (made for the candidates), every searched row's bound is offered to the candidates' shortlists, so
/// that they cover all searched rows.
std::vector<NearestTwo> searchNearestTwo(const cv::Mat& searched, const cv::Mat& candidates, bool descending,
                                         bool smallIntegers = false, CandidateShortlists* shortlists = nullptr);

/// The same result by the plain sequential search (the definition).
std::vector<NearestTwo> searchNearestTwoSequential(const cv::Mat& searched, const cv::Mat& candidates,
                                                   bool descending);

}  // namespace veldor
