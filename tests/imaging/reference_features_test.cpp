/*
 * Checks that ReferenceFeatureCache hands back exactly what computeReferenceFeatures gives. It
 * must reuse stored features for an image set sharing the same pixel, mask and bifurcation data,
 * and compute again when any of those differ. fundusSet builds each set from a seeded synthetic
 * image, a disc mask and three fixed bifurcation points. The second test shows that a keypoint
 * matcher given cached reference features finds the same correspondences as one that computes them
 * itself.
 */
#include "imaging/reference_features.h"

#include "imaging/correspondences.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veldor {
namespace {

using testing::fundusLikeImage;

// Builds a reproducible set: the seed picks the 240-pixel synthetic image, the mask is a filled
// disc of radius 110 about its centre, and all three bifurcation points lie inside that disc.
ImageSet fundusSet(unsigned seed, int number) {
  ImageSet set;
  set.image = fundusLikeImage(240, seed);
  set.mask = cv::Mat::zeros(set.image.size(), CV_8U);
  cv::circle(set.mask, {120, 120}, 110, cv::Scalar(255), cv::FILLED);
  set.bifurcationPoints = {{100, 110}, {150, 130}, {120, 170}};
  set.imageNumber = number;
  return set;
}

TEST(ReferenceFeatureCache, ComputesOnceForTheSameReferenceAndAgainForAnother) {
  ReferenceFeatureCache cache;
  const ImageSet reference = fundusSet(3, 0);
  const ReferenceFeatures& first = cache.featuresOf(reference);
  const ReferenceFeatures expected = computeReferenceFeatures(reference);
  ASSERT_FALSE(first.sift.keypoints.empty());
  EXPECT_EQ(first.sift.keypoints.size(), expected.sift.keypoints.size());
  // A NORM_INF of zero means every element is identical, not merely close.
  EXPECT_EQ(cv::norm(first.sift.descriptors, expected.sift.descriptors, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(first.bifurcationDescriptors, expected.bifurcationDescriptors, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(first.sharpened, sharpenImage(reference.image), cv::NORM_INF), 0.0);

  // A copy sharing the planes, as the run hands out for every test image: the kept features.
  const uchar* kept = first.sift.descriptors.data;
  ImageSet copy = reference;
  // Clearing a field other than pixels, mask and bifurcation points must not make the cache treat
  // the copy as a new reference; an equal data pointer shows the stored entry came back, not a
  // recomputed one.
  copy.pixelPoints = cv::Mat();
  EXPECT_EQ(cache.featuresOf(copy).sift.descriptors.data, kept);

  // Other pixels, another mask or other bifurcation points: computed anew.
  ImageSet other = fundusSet(4, 0);
  EXPECT_NE(cache.featuresOf(other).sift.descriptors.rows, 0);
  EXPECT_EQ(cv::norm(cache.featuresOf(other).sift.descriptors, computeReferenceFeatures(other).sift.descriptors,
                     cv::NORM_INF),
            0.0);
  ImageSet moved = other;
  moved.bifurcationPoints.pop_back();
  // Dropping one of the three points leaves two bifurcation descriptors, so the points take part
  // in the lookup.
  EXPECT_EQ(cache.featuresOf(moved).bifurcationDescriptors.rows, 2);
  ImageSet remasked = moved;
  // The clone matters: copying the ImageSet shares the mask's pixel data, so setTo without it
  // would also blank the mask of moved.
  remasked.mask = moved.mask.clone();
  remasked.mask(cv::Rect(0, 0, 120, 240)).setTo(0);
  // Blanking the left half of the mask removes keypoints there, so a count below moved's own shows
  // the cache recomputed rather than returning the entry for moved.
  EXPECT_LT(cache.featuresOf(remasked).sift.keypoints.size(), computeReferenceFeatures(moved).sift.keypoints.size());
}

TEST(ReferenceFeatureCache, CorrespondencesAreThoseOfAFreshMatcher) {
  const ImageSet reference = fundusSet(5, 0);
  ReferenceFeatureCache cache;
  // Seed 5 draws the test image like the reference, seed 6 a different one; the cache persists
  // across both passes, so the second lookup finds the stored entry.
  for (const unsigned seed : {5u, 6u}) {
    ImageSet test = fundusSet(seed, 1);
    cv::Mat shifted;
    // Moves the test image 3 pixels right and 2 up, so the matched positions differ between the
    // two images.
    cv::warpAffine(test.image, shifted, cv::Mat((cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, -2)), test.image.size());
    test.image = shifted;
    const auto fresh = findAutomaticCorrespondences(makeKeypointMatcher(reference, test));
    const auto cached =
        findAutomaticCorrespondences(makeKeypointMatcher(reference, test, &cache.featuresOf(reference)));
    ASSERT_GT(fresh.first.rows, 0);
    EXPECT_EQ(cv::norm(fresh.first, cached.first, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(fresh.second, cached.second, cv::NORM_INF), 0.0);
  }
}

}  // namespace
}  // namespace veldor
