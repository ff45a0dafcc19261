/*
 * Compares the project's SIFT with OpenCV's cv::SIFT on synthetic fundus-like images. detectSift
 * must find nearly the same keypoints, orientations and descriptors, and describeSift must
 * describe given keypoints exactly as the library does. Masking and thread count must not change
 * what is found, and a pair's correspondences must match those built from the library. Agreement
 * is measured by keypointsFoundByBoth, which pairs keypoints by position, octave and layer; most
 * counts may differ by 3 percent either way, while the describe, mask and thread checks demand
 * exact equality.
 */
#include "imaging/sift.h"

#include "imaging/correspondences.h"
#include "imaging/descriptor_matcher.h"
#include "imaging/keypoints.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor {
namespace {

using testing::fundusLikeImage;

// The same values as cv::SIFT::create(0, 3, 0.013, 10, 1.6) below: three layers per octave,
// contrast threshold 0.013, edge threshold 10, sigma 1.6.
const SiftSettings kDetection{3, 0.013f, 10.0f, 1.6f};

// The fundus-like image as a camera gives it: light falling off towards the rim and sensor noise.
cv::Mat realisticImage(int size, unsigned seed) {
  cv::Mat image;
  fundusLikeImage(size, seed).convertTo(image, CV_32FC3);
  const float centre = size / 2.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // r2 is 0 at the centre, 1 at the middle of each edge and 2 at the corners, so brightness
      // falls to 0.65 at the edges and 0.3 at the corners.
      const float r2 = ((x - centre) * (x - centre) + (y - centre) * (y - centre)) / (centre * centre);
      image.at<cv::Vec3f>(y, x) *= 1.0f - 0.35f * r2;
    }
  }
  cv::Mat noise(image.size(), CV_32FC3);
  cv::RNG rng(seed);
  // Seeding with the image seed keeps the noise, and so every keypoint count, the same on each
  // run.
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 5.0);
  cv::Mat result;
  // The conversion back to 8 bits saturates, so noisy values beyond 0 or 255 are clipped.
  cv::Mat(image + noise).convertTo(result, CV_8UC3);
  return result;
}

cv::Mat discMask(cv::Size size) {
  cv::Mat mask = cv::Mat::zeros(size, CV_8U);
  // For 320 pixels the radius is 150, for 288 it is 135.
  cv::circle(mask, {size.width / 2, size.height / 2}, std::min(size.width, size.height) * 15 / 32, cv::Scalar(255),
             cv::FILLED);
  return mask;
}

int octaveOf(const cv::KeyPoint& k) {
  int octave, layer;
  float scale;
  unpackSiftOctave(k, octave, layer, scale);
  return octave;
}

// Pairs each expected keypoint with an unused found one within 0.01 pixel in both coordinates in the
// same octave and layer (the nearest in angle); returns (expected index, found index) pairs.
std::vector<std::pair<int, int>> keypointsFoundByBoth(const std::vector<cv::KeyPoint>& expected,
                                                      const std::vector<cv::KeyPoint>& found) {
  std::vector<int> order(found.size());
  for (std::size_t j = 0; j < found.size(); ++j) order[j] = static_cast<int>(j);
  // Sorting the found indices by x lets each expected keypoint examine only those within 0.01 in x
  // instead of all of them.
  std::sort(order.begin(), order.end(), [&](int a, int b) { return found[a].pt.x < found[b].pt.x; });
  std::vector<bool> used(found.size(), false);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    const cv::KeyPoint& e = expected[i];
    auto it = std::lower_bound(order.begin(), order.end(), e.pt.x - 0.01f,
                               [&](int j, float x) { return found[j].pt.x < x; });
    int best = -1;
    float bestAngle = 1e9f;
    for (; it != order.end() && found[*it].pt.x <= e.pt.x + 0.01f; ++it) {
      const cv::KeyPoint& f = found[*it];
      // The low 16 bits of octave hold the octave and layer as the library packs them; the higher
      // bits are left out of the comparison.
      if (used[*it] || std::abs(f.pt.y - e.pt.y) > 0.01f || (f.octave & 0xFFFF) != (e.octave & 0xFFFF)) continue;
      const float angle = std::abs(f.angle - e.angle);
      if (angle < bestAngle) {
        bestAngle = angle;
        best = *it;
      }
    }
    // An expected keypoint without a partner is skipped, so only the pair count reflects it.
    if (best < 0) continue;
    // Marking the partner used stops two expected keypoints at one point, with different angles,
    // from claiming the same found one.
    used[best] = true;
    pairs.emplace_back(i, best);
  }
  return pairs;
}

struct SiftCase {
  const char* name;
  cv::Mat image;
  cv::Mat mask;
};

std::vector<SiftCase> siftCases() {
  const cv::Mat fundus = sharpenImage(fundusLikeImage(320, 5));
  const cv::Mat realistic = sharpenImage(realisticImage(288, 7));
  // Odd, non-square sizes: every octave's last columns and rows, down to the smallest octaves.
  const cv::Mat odd = sharpenImage(fundusLikeImage(240, 9))(cv::Rect(17, 31, 203, 150)).clone();
  return {{"fundus-like within its disc", fundus, discMask(fundus.size())},
          {"noisy and vignetted within its disc", realistic, discMask(realistic.size())},
          {"odd size, no mask", odd, cv::Mat()}};
}

TEST(Sift, FindsTheLibrarysKeypointsWithItsDescriptors) {
  for (const SiftCase& c : siftCases()) {
    SCOPED_TRACE(c.name);
    std::vector<cv::KeyPoint> expected;
    cv::Mat expectedDescriptors;
    cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detectAndCompute(c.image, c.mask, expected, expectedDescriptors);
    const SiftFeatures found = detectSift(c.image, c.mask, kDetection);
    // More than 100 library keypoints keeps the 97 percent bounds meaningful.
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(found.descriptors.rows, static_cast<int>(found.keypoints.size()));

    const auto pairs = keypointsFoundByBoth(expected, found.keypoints);
    // Both directions are bounded: with 1000 library keypoints at least 970 must be paired and at
    // most 1030 found.
    EXPECT_GE(pairs.size(), 0.97 * expected.size());
    EXPECT_LE(found.keypoints.size(), expected.size() / 0.97);

    // The upsampled first octave and the last octave with keypoints, each on its own.
    const int lastOctave = octaveOf(*std::max_element(
        expected.begin(), expected.end(), [](const auto& a, const auto& b) { return octaveOf(a) < octaveOf(b); }));
    // Octave 2 or beyond ensures the second octave checked lies well below the upsampled one.
    EXPECT_GE(lastOctave, 2);
    for (const int octave : {-1, lastOctave}) {
      const auto inOctave = [&](const cv::KeyPoint& k) { return octaveOf(k) == octave; };
      const long total = std::count_if(expected.begin(), expected.end(), inOctave);
      const long both =
          std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return inOctave(expected[p.first]); });
      ASSERT_GT(total, 0) << "octave " << octave;
      // Checking these two octaves separately keeps misses concentrated in the upsampled or the
      // smallest octave from hiding within the overall 97 percent.
      EXPECT_GE(both, 0.97 * total) << "octave " << octave;
    }

    // Nearly all are found at the same orientation too, and then have the same descriptor up to a
    // rounding step.
    int compared = 0;
    for (const auto& [e, f] : pairs) {
      // Keypoints whose orientations differ by more than 1e-3 degrees sample rotated grids, so
      // their descriptors are not compared.
      if (std::abs(expected[e].angle - found.keypoints[f].angle) > 1e-3f) continue;
      ++compared;
      EXPECT_LE(cv::norm(expectedDescriptors.row(e), found.descriptors.row(f), cv::NORM_INF), 1.0) << e;
    }
    EXPECT_GE(compared, 0.97 * expected.size());

    // Sorted as the library sorts, without duplicates.
    for (std::size_t k = 1; k < found.keypoints.size(); ++k) {
      const cv::KeyPoint &a = found.keypoints[k - 1], &b = found.keypoints[k];
      // Two keypoints may share a position when their angles differ, hence the non-strict
      // comparison on y.
      EXPECT_TRUE(a.pt.x < b.pt.x || (a.pt.x == b.pt.x && a.pt.y <= b.pt.y)) << k;
    }
  }
}

TEST(Sift, DescribesGivenKeypointsAsTheLibrary) {
  const cv::Mat image = fundusLikeImage(256, 11);
  const cv::Ptr<cv::SIFT> describer = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
  // Bifurcation-like keypoints (size 10, no orientation, octave 0), some at the very edges.
  std::vector<cv::KeyPoint> given = keypointsAt({{2, 2}, {128.4f, 97.6f}, {60, 200}, {253, 255}, {0, 130}}, 10.0f);
  // Keypoints of several octaves: the pyramid starts on the image when none lies in octave -1.
  std::vector<cv::KeyPoint> detected;
  cv::SIFT::create(0, 3, 0.013, 10, 1.6)->detect(image, detected);
  std::vector<cv::KeyPoint> upperOctaves;
  std::copy_if(detected.begin(), detected.end(), std::back_inserter(upperOctaves),
               [](const cv::KeyPoint& k) { return octaveOf(k) >= 0; });
  ASSERT_FALSE(upperOctaves.empty());
  for (const auto& keypoints : {given, detected, upperOctaves}) {
    // compute may change the vector it is given, so the library gets a copy; the size check
    // confirms it kept every keypoint, leaving rows aligned with those handed to describeSift.
    std::vector<cv::KeyPoint> copy = keypoints;
    cv::Mat expected;
    describer->compute(image, copy, expected);
    ASSERT_EQ(copy.size(), keypoints.size());
    const cv::Mat found = describeSift(image, keypoints, SiftSettings{3, 0.04f, 10.0f, 1.6f});
    // Exact equality covers the edge keypoints and the case where the pyramid starts at octave 0.
    EXPECT_EQ(cv::norm(found, expected, cv::NORM_INF), 0.0) << keypoints.size();
  }
}

// The search skips what lies far from the mask: within an irregular mask (a disc, a separate patch and a
// hole) it finds exactly the keypoints found everywhere that fall on non-zero mask pixels.
TEST(Sift, KeepsWithinAMaskWhatItFindsEverywhere) {
  const cv::Mat image = sharpenImage(realisticImage(320, 17));
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  cv::circle(mask, {150, 170}, 110, cv::Scalar(255), cv::FILLED);
  // The inner circle cuts a hole of radius 30 from the disc, and the rectangle adds a separate
  // patch near the top right corner.
  cv::circle(mask, {150, 170}, 30, cv::Scalar(0), cv::FILLED);
  cv::rectangle(mask, cv::Rect(270, 10, 40, 60), cv::Scalar(255), cv::FILLED);
  const SiftFeatures masked = detectSift(image, mask, kDetection);
  const SiftFeatures everywhere = detectSift(image, cv::Mat(), kDetection);
  std::vector<int> kept;
  for (int k = 0; k < static_cast<int>(everywhere.keypoints.size()); ++k) {
    const cv::Point2f& p = everywhere.keypoints[k].pt;
    // Adding 0.5 before truncation rounds the non-negative coordinates to the nearest pixel.
    if (mask.at<uchar>(static_cast<int>(p.y + 0.5f), static_cast<int>(p.x + 0.5f)) != 0) kept.push_back(k);
  }
  ASSERT_GT(kept.size(), 100u);
  ASSERT_LT(kept.size(), everywhere.keypoints.size());
  // Equal counts plus the element-wise checks below also require the masked result to keep the
  // unmasked order.
  ASSERT_EQ(masked.keypoints.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const cv::KeyPoint &a = masked.keypoints[i], &b = everywhere.keypoints[kept[i]];
    EXPECT_TRUE(a.pt == b.pt && a.size == b.size && a.angle == b.angle && a.octave == b.octave) << i;
    EXPECT_EQ(cv::norm(masked.descriptors.row(static_cast<int>(i)), everywhere.descriptors.row(kept[i]), cv::NORM_INF),
              0.0)
        << i;
  }
}

TEST(Sift, GivesTheSameResultsOnOneAndTwoThreads) {
  const cv::Mat image = sharpenImage(realisticImage(320, 3));
  const cv::Mat mask = discMask(image.size());
  // The previous thread count is saved and restored so later tests do not run on one or two
  // threads.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const SiftFeatures one = detectSift(image, mask, kDetection);
  omp_set_num_threads(2);
  const SiftFeatures two = detectSift(image, mask, kDetection);
  omp_set_num_threads(threads);
  ASSERT_EQ(one.keypoints.size(), two.keypoints.size());
  for (std::size_t k = 0; k < one.keypoints.size(); ++k) {
    const cv::KeyPoint &a = one.keypoints[k], &b = two.keypoints[k];
    // Response is compared as well, so splitting the work must not change any floating-point
    // result.
    EXPECT_TRUE(a.pt == b.pt && a.size == b.size && a.angle == b.angle && a.response == b.response &&
                a.octave == b.octave)
        << k;
  }
  EXPECT_EQ(cv::norm(one.descriptors, two.descriptors, cv::NORM_INF), 0.0);
}

// The correspondences of a pair as the library's SIFT gives them: bifurcation descriptors on the
// images, keypoints of the sharpened images within the masks.
std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> libraryCorrespondences(const KeypointMatcher& m) {
  // First pass: the bifurcation points are described, with the 0.04 contrast threshold, on the
  // unsharpened images.
  std::vector<cv::KeyPoint> r = keypointsAt(m.referenceSet.bifurcationPoints, 10.0f);
  std::vector<cv::KeyPoint> t = keypointsAt(m.testSet.bifurcationPoints, 10.0f);
  cv::Mat rd, td;
  const cv::Ptr<cv::SIFT> describer = cv::SIFT::create(0, 3, 0.04, 10, 1.6);
  describer->compute(m.referenceSet.image, r, rd);
  describer->compute(m.testSet.image, t, td);
  auto pairs = pairsFromMatches(r, t, matchDescriptors(rd, td, false, false), 1);
  // Second pass: keypoints detected with the detection settings on the sharpened images inside
  // each mask; their pairs follow the bifurcation pairs.
  const cv::Ptr<cv::SIFT> detector = cv::SIFT::create(0, 3, 0.013, 10, 1.6);
  detector->detectAndCompute(m.sharpenedReference, m.referenceSet.mask, r, rd);
  detector->detectAndCompute(m.sharpenedTest, m.testSet.mask, t, td);
  const auto sift = pairsFromMatches(r, t, matchDescriptors(rd, td, false, false), 1);
  pairs.first.insert(pairs.first.end(), sift.first.begin(), sift.first.end());
  pairs.second.insert(pairs.second.end(), sift.second.begin(), sift.second.end());
  return pairs;
}

TEST(Sift, GivesTheLibrarysCorrespondences) {
  for (const bool realistic : {false, true}) {
    SCOPED_TRACE(realistic ? "noisy and vignetted" : "fundus-like");
    const cv::Mat reference = realistic ? realisticImage(320, 13) : fundusLikeImage(320, 13);
    // The test image: the reference turned by 4 degrees and shifted, with fresh noise.
    cv::Mat test;
    // Adding this matrix to the rotation adds 6 to its x translation and −4 to its y translation.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 0, 0, 6, 0, 0, -4);
    cv::warpAffine(reference, test, cv::getRotationMatrix2D({150.0f, 170.0f}, 4.0, 1.0) + shift, reference.size(),
                   cv::INTER_LINEAR);
    cv::Mat noise(test.size(), CV_8UC3);
    // randu excludes the upper bound, so each channel gains 0 to 5, and += saturates at 255.
    cv::randu(noise, 0, 6);
    test += noise;
    ImageSet r, t;
    r.image = reference;
    t.image = test;
    r.mask = discMask(reference.size());
    t.mask = discMask(test.size());
    r.bifurcationPoints = {{150, 160}, {210, 230}, {250, 140}, {180, 260}};
    // The test points are listed in the same order as the reference points.
    t.bifurcationPoints = {{155, 150}, {210, 225}, {255, 130}, {180, 255}};
    const KeypointMatcher matcher = makeKeypointMatcher(r, t);
    const auto [expectedReference, expectedTest] = libraryCorrespondences(matcher);
    const auto [found, foundTest] = findAutomaticCorrespondences(matcher);
    ASSERT_GT(expectedReference.size(), 30u);
    int both = 0;
    for (std::size_t i = 0; i < expectedReference.size(); ++i) {
      // Each library pair is sought among the found rows and must match within 0.01 pixel in both
      // images.
      for (int j = 0; j < found.rows; ++j) {
        if (cv::norm(found.at<cv::Point2f>(j) - expectedReference[i]) <= 0.01 &&
            cv::norm(foundTest.at<cv::Point2f>(j) - expectedTest[i]) <= 0.01) {
          ++both;
          break;
        }
      }
    }
    EXPECT_GE(both, 0.97 * expectedReference.size());
    // The same two-way bound as above: found correspondences may exceed the library's by at most
    // about 3 percent.
    EXPECT_LE(found.rows, expectedReference.size() / 0.97);
  }
}

}  // namespace
}  // namespace veldor
