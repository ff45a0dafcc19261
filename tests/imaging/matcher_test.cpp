#include "imaging/descriptor_matcher.h"
#include "imaging/descriptor_matcher_search.h"
#include "imaging/descriptor_matcher_shortlists.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace veldor {
namespace {

cv::Mat rows(std::initializer_list<std::initializer_list<float>> values) {
  cv::Mat m(static_cast<int>(values.size()), static_cast<int>(values.begin()->size()), CV_32F);
  int i = 0;
  for (const auto& row : values) {
    int j = 0;
    for (float v : row) m.at<float>(i, j++) = v;
    ++i;
  }
  return m;
}

std::vector<std::pair<int, int>> pairs(const std::vector<cv::DMatch>& matches) {
  std::vector<std::pair<int, int>> out;
  for (const cv::DMatch& m : matches) {
    EXPECT_EQ(m.imgIdx, -1);
    EXPECT_EQ(m.distance, 0.0f);
    out.emplace_back(m.queryIdx, m.trainIdx);
  }
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

TEST(MatchDescriptors, HandBuiltCases) {
  // Query 0 is near train 1 and far from everything else; query 1 lies halfway between train 0 and
  // train 2 (equal nearest distances fail the ratio test).
  const cv::Mat query = rows({{0, 0}, {10, 0}});
  const cv::Mat train = rows({{5, 0}, {0.5f, 0}, {15, 0}});
  EXPECT_EQ(pairs(matchDescriptors(query, train, false, false)), (Pairs{{0, 1}}));
}

TEST(MatchDescriptors, EqualNearestDistancesFailTheRatioTest) {
  const cv::Mat query = rows({{0, 0}});
  const cv::Mat train = rows({{3, 4}, {4, 3}, {100, 100}});
  EXPECT_TRUE(matchDescriptors(query, train, false, false).empty());
}

TEST(MatchDescriptors, SingleTrainRowLeavesTheDecisionToTheReverseCheck) {
  // The forward test compares against the untouched second-best 2147483647; the reverse search from
  // the only train row must pick the query and pass its own ratio test.
  EXPECT_EQ(pairs(matchDescriptors(rows({{0, 0}, {50, 50}}), rows({{1, 1}}), false, false)), (Pairs{{0, 0}}));
  // Two queries at the same distance from the train row: the reverse ratio test fails.
  EXPECT_TRUE(matchDescriptors(rows({{0, 0}, {2, 2}}), rows({{1, 1}}), false, false).empty());
}

TEST(MatchDescriptors, MutualCheckRejectsATrainRowThatPrefersAnotherQuery) {
  // Query 0's nearest is train 0, but train 0's nearest query is query 1.
  const cv::Mat query = rows({{0, 0}, {10, 0}});
  const cv::Mat train = rows({{9, 0}, {-30, 0}});
  EXPECT_EQ(pairs(matchDescriptors(query, train, false, false)), (Pairs{{1, 0}}));
}

TEST(MatchDescriptors, StrictRatioAndScaling) {
  // Nearest 9, second 25: passes 0.64 (9 < 16) but not 0.25 (9 > 6.25).
  const cv::Mat query = rows({{0, 0}});
  const cv::Mat train = rows({{3, 0}, {-5, 0}});
  EXPECT_EQ(pairs(matchDescriptors(query, train, false, false)), (Pairs{{0, 0}}));
  EXPECT_TRUE(matchDescriptors(query, train, false, true).empty());
  // Scaling multiplies every distance by 255², which leaves the decisions alone here.
  EXPECT_EQ(pairs(matchDescriptors(query, train, true, false)), (Pairs{{0, 0}}));
}

TEST(MatchDescriptors, EmptyInputsGiveNoMatches) {
  EXPECT_TRUE(matchDescriptors(cv::Mat(), rows({{1, 2}}), false, false).empty());
  EXPECT_TRUE(matchDescriptors(rows({{1, 2}}), cv::Mat(0, 2, CV_32F), false, false).empty());
}

TEST(EarlyStopDistance, AbandonsOnlyAtEveryEighthComponent) {
  std::vector<float> a(16, 0.0f), b(16, 0.0f);
  b[1] = 10.0f;  // partial sums: 0 after component 0, 100 from component 1 on
  EXPECT_EQ(earlyStopDistance(a.data(), b.data(), 16, 50.0), kFarDistance);  // seen at component 8
  EXPECT_EQ(earlyStopDistance(a.data(), b.data(), 8, 50.0), 100.0);          // no check after component 0
  // The threshold is the second-best truncated: 100 > trunc(100.9) fails, but 100.5 > 100 stops.
  b[1] = 0.0f;
  b[0] = 10.0f;
  EXPECT_EQ(earlyStopDistance(a.data(), b.data(), 4, 100.9), 100.0);
  b[0] = std::sqrt(100.5f);
  EXPECT_EQ(earlyStopDistance(a.data(), b.data(), 4, 100.9), kFarDistance);
}

// Random descriptor sets in three flavours; a few query rows are near copies of train rows so that
// matches exist, and some rows repeat exactly so that ties occur. FewLevels rows hold the integers
// 0 to 3 only, so that many distances are equal.
enum class Flavour { Random, SiftLike, SurfLike, FewLevels };

cv::Mat randomDescriptors(cv::RNG& rng, int count, int width, Flavour flavour) {
  cv::Mat m(count, width, CV_32F);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < width; ++c) {
      float v = 0.0f;
      switch (flavour) {
        case Flavour::Random: v = static_cast<float>(rng.gaussian(3.0)); break;
        case Flavour::SiftLike: v = rng.uniform(0.0f, 1.0f) < 0.4f ? 0.0f : std::floor(rng.uniform(0.0f, 60.0f)); break;
        case Flavour::SurfLike: v = static_cast<float>(rng.gaussian(0.12)); break;
        case Flavour::FewLevels: v = std::floor(rng.uniform(0.0f, 4.0f)); break;
      }
      m.at<float>(i, c) = v;
    }
  }
  return m;
}

cv::Mat nearCopies(cv::RNG& rng, const cv::Mat& source, int count, Flavour flavour) {
  cv::Mat m(count, source.cols, CV_32F);
  for (int i = 0; i < count; ++i) {
    const int from = rng.uniform(0, source.rows);
    for (int c = 0; c < source.cols; ++c) {
      float v = source.at<float>(from, c);
      if (flavour == Flavour::SiftLike) v = std::max(0.0f, v + std::floor(rng.uniform(-3.0f, 4.0f)));
      else if (flavour == Flavour::FewLevels) v = std::max(0.0f, v + std::floor(rng.uniform(-1.0f, 2.0f)));
      else v += static_cast<float>(rng.gaussian(flavour == Flavour::SurfLike ? 0.02 : 0.5));
      m.at<float>(i, c) = v;
    }
  }
  return m;
}

struct RandomCase {
  Flavour flavour;
  int width;
  int queryCount;
  int trainCount;
  bool scale;
  bool strict;
};

class FastEqualsSequential : public ::testing::TestWithParam<RandomCase> {};

TEST_P(FastEqualsSequential, OnRandomDescriptors) {
  const RandomCase p = GetParam();
  cv::RNG rng(7 + p.width + p.queryCount);
  cv::Mat train = randomDescriptors(rng, p.trainCount, p.width, p.flavour);
  cv::Mat query;
  cv::vconcat(randomDescriptors(rng, p.queryCount / 2, p.width, p.flavour),
              nearCopies(rng, train, p.queryCount - p.queryCount / 2, p.flavour), query);
  train.row(3).copyTo(train.row(p.trainCount - 2));  // exact duplicate train rows
  query.row(1).copyTo(query.row(p.queryCount - 1));  // exact duplicate query rows
  const auto expected = pairs(matchDescriptorsSequential(query, train, p.scale, p.strict));
  EXPECT_FALSE(expected.empty());
  for (int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(pairs(matchDescriptors(query, train, p.scale, p.strict)), expected) << threads << " threads";
  }
  omp_set_num_threads(omp_get_num_procs());
}

INSTANTIATE_TEST_SUITE_P(Flavours, FastEqualsSequential,
                         ::testing::Values(RandomCase{Flavour::SiftLike, 128, 300, 700, false, false},
                                           RandomCase{Flavour::SiftLike, 128, 400, 250, false, true},
                                           RandomCase{Flavour::SurfLike, 64, 400, 600, true, true},
                                           RandomCase{Flavour::SurfLike, 64, 600, 531, true, false},
                                           RandomCase{Flavour::Random, 13, 250, 260, false, false},
                                           RandomCase{Flavour::Random, 128, 7, 1100, false, false},
                                           RandomCase{Flavour::SiftLike, 128, 5, 300, false, false},
                                           RandomCase{Flavour::FewLevels, 6, 500, 450, false, false},
                                           RandomCase{Flavour::FewLevels, 16, 700, 300, true, false}));

TEST(SearchNearestTwo, EqualsTheSequentialStatesInBothOrders) {
  // The full states, not only the final matches: best, second and index for every searched row,
  // with non-integer distances where the early stop decides (second-best with a fraction).
  cv::RNG rng(99);
  const cv::Mat candidates = randomDescriptors(rng, 1500, 64, Flavour::SurfLike) * 255.0f;
  cv::Mat searched;
  cv::vconcat(randomDescriptors(rng, 100, 64, Flavour::SurfLike) * 255.0f,
              nearCopies(rng, candidates, 100, Flavour::SurfLike), searched);
  for (bool descending : {false, true}) {
    const auto fast = searchNearestTwo(searched, candidates, descending);
    const auto plain = searchNearestTwoSequential(searched, candidates, descending);
    ASSERT_EQ(fast.size(), plain.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].best, plain[i].best) << i;
      EXPECT_EQ(fast[i].second, plain[i].second) << i;
      EXPECT_EQ(fast[i].bestIndex, plain[i].bestIndex) << i;
    }
  }
}

TEST(SearchNearestTwo, SmallIntegerConfirmsLeaveTheSequentialStates) {
  struct Case {
    Flavour flavour;
    int width;
  };
  for (const Case& c : {Case{Flavour::SiftLike, 128}, Case{Flavour::FewLevels, 6}, Case{Flavour::FewLevels, 37}}) {
    cv::RNG rng(c.width);
    const cv::Mat candidates = randomDescriptors(rng, 900, c.width, c.flavour);
    cv::Mat searched;
    cv::vconcat(randomDescriptors(rng, 60, c.width, c.flavour), nearCopies(rng, candidates, 60, c.flavour), searched);
    for (bool descending : {false, true}) {
      const auto fast = searchNearestTwo(searched, candidates, descending, true);
      const auto plain = searchNearestTwoSequential(searched, candidates, descending);
      for (size_t i = 0; i < fast.size(); ++i) {
        EXPECT_EQ(fast[i].best, plain[i].best) << i;
        EXPECT_EQ(fast[i].second, plain[i].second) << i;
        EXPECT_EQ(fast[i].bestIndex, plain[i].bestIndex) << i;
      }
    }
  }
}

TEST(SmallIntegerDistance, EqualsTheFullDoubleSumAtEveryWidth) {
  cv::RNG rng(3);
  for (int n = 1; n <= 40; ++n) {
    std::vector<float> a(n), b(n);
    for (int k = 0; k < n; ++k) {
      a[k] = std::floor(rng.uniform(-1048576.0f, 1048576.0f));
      b[k] = k % 3 == 0 ? -1048576.0f : std::floor(rng.uniform(-1048576.0f, 1048576.0f));
    }
    double sum = 0.0;  // in component order, as the plain search adds
    for (int k = 0; k < n; ++k) sum += (static_cast<double>(a[k]) - b[k]) * (static_cast<double>(a[k]) - b[k]);
    EXPECT_EQ(smallIntegerDistance(a.data(), b.data(), n), sum) << n;
  }
}

TEST(SearchNearestTwo, TiesKeepTheFirstVisitedCandidate) {
  // Rows 0 and 2 are identical: ascending keeps 0, descending keeps 2; the tie becomes the second.
  const cv::Mat candidates = rows({{1, 1}, {9, 9}, {1, 1}});
  const cv::Mat searched = rows({{0, 0}});
  const auto up = searchNearestTwo(searched, candidates, false);
  const auto down = searchNearestTwo(searched, candidates, true);
  EXPECT_EQ(up[0].bestIndex, 0);
  EXPECT_EQ(down[0].bestIndex, 2);
  EXPECT_EQ(up[0].second, 2.0);
}

TEST(SearchNearestTwo, NonFiniteValuesBehaveAsInThePlainSearch) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  cv::RNG rng(5);
  cv::Mat candidates = randomDescriptors(rng, 40, 8, Flavour::Random);
  candidates.at<float>(3, 2) = inf;
  candidates.at<float>(5, 0) = nan;
  candidates.at<float>(7, 1) = 3e20f;
  cv::Mat searched = randomDescriptors(rng, 10, 8, Flavour::Random);
  searched.at<float>(2, 2) = inf;
  searched.at<float>(4, 4) = nan;
  candidates.row(7).copyTo(searched.row(6));
  for (bool descending : {false, true}) {
    const auto fast = searchNearestTwo(searched, candidates, descending);
    const auto plain = searchNearestTwoSequential(searched, candidates, descending);
    for (size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].bestIndex, plain[i].bestIndex) << i;
      EXPECT_EQ(fast[i].second, plain[i].second) << i;
    }
  }
}

TEST(HoldsSmallIntegers, AcceptsOnlyExactSmallIntegers) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    bool expected;
  };
  for (const Case& c : {Case{0.0f, true}, Case{-3.0f, true}, Case{1048576.0f, true}, Case{-1048576.0f, true},
                        Case{0.5f, false}, Case{1048577.0f, false}, Case{2097152.0f, false}, Case{inf, false},
                        Case{nan, false}}) {
    cv::Mat m = rows({{1, 2, 3}, {4, 5, 6}});
    m.at<float>(1, 2) = c.value;
    EXPECT_EQ(holdsSmallIntegers(m), c.expected) << c.value;
  }
  EXPECT_FALSE(holdsSmallIntegers(cv::Mat::zeros(2, 1025, CV_32F)));
  EXPECT_TRUE(holdsSmallIntegers(cv::Mat::zeros(2, 1024, CV_32F)));
}

// The shortlists gathered by a forward search, merged over any number of threads, decide a reverse
// search only when it gives the plain search's state; with many equal distances some cannot decide.
TEST(CandidateShortlists, DecideReverseSearchesAsThePlainSearch) {
  struct Case {
    Flavour flavour;
    int width;
  };
  for (const Case& c : {Case{Flavour::SiftLike, 128}, Case{Flavour::FewLevels, 6}}) {
    cv::RNG rng(31);
    const cv::Mat candidates = randomDescriptors(rng, 260, c.width, c.flavour);
    cv::Mat searched;
    cv::vconcat(randomDescriptors(rng, 300, c.width, c.flavour), nearCopies(rng, candidates, 150, c.flavour),
                searched);
    const auto plain = searchNearestTwoSequential(candidates, searched, true);
    for (int threads : {1, 2, 3}) {
      omp_set_num_threads(threads);
      CandidateShortlists lists = makeShortlists(candidates.rows);
      searchNearestTwo(searched, candidates, false, true, &lists);
      int decided = 0;
      for (int j = 0; j < candidates.rows; ++j) {
        NearestTwo state;
        if (!searchFromShortlist(lists, j, candidates.ptr<float>(j), searched, state)) continue;
        ++decided;
        EXPECT_EQ(state.best, plain[j].best) << j;
        EXPECT_EQ(state.second, plain[j].second) << j;
        EXPECT_EQ(state.bestIndex, plain[j].bestIndex) << j;
      }
      if (c.flavour == Flavour::SiftLike) EXPECT_EQ(decided, candidates.rows) << threads << " threads";
      else EXPECT_LT(decided, candidates.rows) << threads << " threads";
    }
  }
  omp_set_num_threads(omp_get_num_procs());
}

TEST(CandidateShortlists, KeepTheSmallestBoundsAndALimitBelowAllOthers) {
  CandidateShortlists a = makeShortlists(1);
  CandidateShortlists b = makeShortlists(1);
  for (int row = 0; row < 20; ++row) insertIntoShortlist(row % 2 == 0 ? a : b, 0, static_cast<float>(40 - row), row);
  // Rows 0, 2, …, 18 with bounds 40, 38, …, 22: the eight smallest stay, the largest of them is the limit.
  EXPECT_EQ(a.limits[0], 36.0f);
  EXPECT_EQ(b.limits[0], 35.0f);
  mergeShortlists(a, b);
  std::vector<int> kept(a.rows.begin(), a.rows.begin() + a.counts[0]);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(a.limits[0], 28.0f);
}

}  // namespace
}  // namespace veldor
