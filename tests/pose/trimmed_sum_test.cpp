// The trimmed sum against a full sort: the kept smallest values, NaN after every number.
#include "pose/trimmed_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace veldor {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

// Sort ascending with NaN last, sum the first `kept` in double.
double sortedSum(std::vector<float> values, int kept) {
  std::sort(values.begin(), values.end(), [](float a, float b) {
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
  });
  double sum = 0.0;
  for (int i = 0; i < kept && i < static_cast<int>(values.size()); ++i) sum += values[i];
  return sum;
}

void expectSameSum(const std::vector<float>& values, int kept) {
  std::vector<float> work = values;
  const double fast = trimmedSum(work.data(), static_cast<int>(work.size()), kept);
  const double expected = sortedSum(values, kept);
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(fast)) << "kept " << kept;
  } else {
    EXPECT_EQ(static_cast<float>(fast), static_cast<float>(expected)) << "kept " << kept;
  }
}

TEST(TrimmedSum, SmallHandCheckedCases) {
  struct Case {
    std::vector<float> values;
    int kept;
    double expected;
  };
  const std::vector<Case> cases = {
      {{3, 1, 2}, 2, 3.0},
      {{3, 1, 2}, 3, 6.0},
      {{3, 1, 2}, 0, 0.0},
      {{3, 1, 2}, -1, 0.0},
      {{3, 1, 2}, 7, 6.0},               // more than n keeps all
      {{2, 2, 2, 1}, 3, 5.0},            // ties at the threshold
      {{kNan, 1, 2}, 2, 3.0},            // the NaN is not kept
      {{0, 0, 5}, 2, 0.0},               // zeros
      {{1e-30f, 1e30f, 4}, 2, 4.0 + 1e-30},
  };
  for (const Case& c : cases) {
    std::vector<float> work = c.values;
    EXPECT_DOUBLE_EQ(trimmedSum(work.data(), static_cast<int>(work.size()), c.kept), c.expected)
        << "kept " << c.kept;
  }
}

TEST(TrimmedSum, AKeptNanMakesTheSumNan) {
  std::vector<float> twoNans = {1, kNan, 2, -kNan};  // either sign of NaN ranks last
  EXPECT_TRUE(std::isnan(trimmedSum(twoNans.data(), 4, 3)));
  std::vector<float> oneNan = {1, kNan, 2, 3};
  EXPECT_TRUE(std::isnan(trimmedSum(oneNan.data(), 4, 4)));
  oneNan = {1, kNan, 2, 3};
  EXPECT_DOUBLE_EQ(trimmedSum(oneNan.data(), 4, 3), 6.0);
  std::vector<float> withInfinity = {1, std::numeric_limits<float>::infinity(), kNan};
  EXPECT_TRUE(std::isinf(trimmedSum(withInfinity.data(), 3, 2)));
}

TEST(TrimmedSum, MatchesAFullSortOnRandomDistances) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> distance(0.0f, 20.0f);
  std::uniform_int_distribution<int> exponent(-20, 6);
  for (int n : {1, 2, 15, 16, 17, 300, 1001}) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<float> values(n);
      for (float& v : values) {
        v = trial % 2 ? distance(rng) : std::ldexp(distance(rng), exponent(rng));
        if (rng() % 17 == 0) v = kNan;
        if (rng() % 13 == 0 && n > 1) v = values[0];  // repeated values
      }
      for (int kept : {1, n / 3, (n * 9 + 9) / 10, n - 1, n}) expectSameSum(values, kept);
    }
  }
}

// Value sets whose range is hard to cut into equal buckets: one crowded bucket among outliers, spans
// of a few subnormal steps, the whole float range, infinities, all values equal; every kept count.
TEST(TrimmedSum, MatchesAFullSortOnAwkwardRanges) {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float huge = std::numeric_limits<float>::max();
  std::vector<std::vector<float>> sets = {
      {tiny, 2 * tiny, 0, 3 * tiny, tiny, kNan},
      {0, huge, huge / 2, 1, huge, kNan, 0},
      {1, inf, 2, inf, 0.5f, kNan, 3},
      {7, 7, 7, 7, kNan, 7},
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2},
  };
  std::vector<float> crowded(400, 1.0f);  // one bucket holds almost every value
  for (int i = 0; i < 400; ++i) crowded[i] = std::nextafter(1.0f, 2.0f) * (1.0f + static_cast<float>(i % 7) * 1e-7f);
  crowded[17] = 1000.0f;
  crowded[301] = 0.0f;
  crowded[222] = kNan;
  sets.push_back(crowded);
  std::vector<float> twoClusters(300);  // the threshold falls in a bucket between two dense clusters
  for (int i = 0; i < 300; ++i) twoClusters[i] = (i % 10 == 3 ? 50.0f : 1.0f) + static_cast<float>(i) * 1e-5f;
  sets.push_back(twoClusters);
  for (const auto& values : sets) {
    for (int kept = 1; kept <= static_cast<int>(values.size()); ++kept) expectSameSum(values, kept);
  }
}

// Distances as a search meets them on real correspondences: most small, a few mismatches far off, so
// that equal buckets over the whole range leave nearly every value in the lowest ones.
TEST(TrimmedSum, MatchesAFullSortOnHeavyTails) {
  std::mt19937 rng(9);
  std::normal_distribution<float> spread(0.0f, 3.0f);
  for (int n : {40, 326, 1000}) {
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<float> values(n);
      for (float& v : values) v = std::exp(spread(rng));
      if (trial % 3 == 1) values[n / 2] = 1e30f;
      if (trial % 3 == 2) values[n / 3] = kNan;
      for (int kept = 1; kept <= n; kept += (n < 100 ? 1 : 7)) expectSameSum(values, kept);
    }
  }
}

TEST(TrimmedSum, WorkspaceIsReusedAcrossSizes) {
  TrimmedSumWorkspace workspace;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> distance(0.0f, 5.0f);
  for (int n : {100, 7, 33, 100, 1}) {
    std::vector<float> values(n);
    for (float& v : values) v = distance(rng);
    std::vector<float> work = values;
    const int kept = std::max(1, n / 2);
    EXPECT_EQ(static_cast<float>(trimmedSum(work.data(), n, kept, workspace)),
              static_cast<float>(sortedSum(values, kept)));
  }
}

}  // namespace
}  // namespace veldor
