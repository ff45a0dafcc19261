/*
 * Produces pixel correspondences between a reference and a test image and writes them into both
 * image sets. matchCorrespondences either copies caller-given pairs or builds a KeypointMatcher
 * and matches automatically. Automatic matching appends SIFT keypoint matches after
 * bifurcation-point matches, each passed through matchDescriptors and pairsFromMatches.
 * findCorrespondences then lifts those pairs with liftIntoSets, overwriting the pixel and sensor
 * points of both sets. findControlPoints is a separate path that detects keypoints on both
 * sharpened images concurrently and keeps them only under the strict ratio test.
 */
#include "imaging/correspondences.h"

#include "geometry/eye_pose.h"
#include "geometry/input_error.h"
#include "imaging/descriptor_matcher.h"
#include "imaging/keypoints.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <future>
#include <iostream>

namespace veldor {

namespace {

// Passed to keypointsAt as the size of every keypoint placed at a bifurcation point before SIFT
// describes it.
constexpr float kBifurcationKeypointSize = 10.0f;

cv::Mat toMatrix(const std::vector<cv::Point2f>& points);
std::vector<cv::Point2f> toPoints(const cv::Mat& matrix);

// Runs the reference image's work here and the test image's on a second thread at the same time (the
// two are independent; SURF extraction of large images is mostly single-threaded), and returns both
// results. An exception of either side is raised here.
template <typename ReferenceWork, typename TestWork>
auto onBothImages(ReferenceWork referenceWork, TestWork testWork) {
  // std::launch::async forces a real thread, and starting it before referenceWork lets the two
  // sides overlap; if referenceWork throws, the future's destructor still waits for the test
  // thread.
  auto test = std::async(std::launch::async, testWork);
  auto reference = referenceWork();
  // get() blocks until the test side finishes and rethrows any exception it raised.
  return std::make_pair(std::move(reference), test.get());
}

}  // namespace

Correspondences matchCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                     const CorrespondenceSource& source, ReferenceFeatureCache* referenceFeatures,
                                     CorrespondenceDrawing* drawing) {
  Correspondences pairs;
  if (source.given) {
    // Given pairs are copied unchanged, and no matching runs.
    pairs = *source.given;
    if (source.draw && drawing) {
      // A matcher is built here only to obtain the sharpened images, and the feature cache is not
      // consulted; drawing->referencePoints and testPoints stay empty for given pairs.
      const KeypointMatcher matcher = makeKeypointMatcher(referenceSet, testSet);
      drawing->picture = drawCorrespondences(matcher.sharpenedReference, pairs.referencePixels, matcher.sharpenedTest,
                                             pairs.testPixels);
    }
  } else {
    const KeypointMatcher matcher = makeKeypointMatcher(
        referenceSet, testSet, referenceFeatures ? &referenceFeatures->featuresOf(referenceSet) : nullptr);
    std::tie(pairs.referencePixels, pairs.testPixels) = findAutomaticCorrespondences(matcher);
    if (source.draw && drawing) {
      drawing->picture = drawCorrespondences(matcher.sharpenedReference, pairs.referencePixels, matcher.sharpenedTest,
                                             pairs.testPixels);
      drawing->referencePoints = toPoints(pairs.referencePixels);
      drawing->testPoints = toPoints(pairs.testPixels);
    }
  }
  return pairs;
}

CorrespondenceDrawing findCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const CameraModel& referenceCamera,
                                          const CameraModel& testCamera, const CorrespondenceSource& source,
                                          ReferenceFeatureCache* referenceFeatures) {
  CorrespondenceDrawing drawing;
  // Matching must precede lifting, because liftIntoSets overwrites the sets' point lists that the
  // drawing does not depend on.
  const Correspondences pairs = matchCorrespondences(referenceSet, testSet, source, referenceFeatures, &drawing);
  liftIntoSets(pairs, referenceCamera, testCamera, source.initialEyeRadii, referenceSet, testSet);
  return drawing;
}

void liftIntoSets(const Correspondences& pairs, const CameraModel& referenceCamera, const CameraModel& testCamera,
                  const cv::Mat& initialEyeRadii, ImageSet& referenceSet, ImageSet& testSet) {
  // All four point lists of the two sets are replaced, so any earlier points in them are
  // discarded.
  const LiftedCorrespondences lifted = liftCorrespondences(pairs, referenceCamera, testCamera, initialEyeRadii);
  referenceSet.pixelPoints = lifted.referencePixels;
  testSet.pixelPoints = lifted.testPixels;
  referenceSet.sensorPoints = lifted.referenceSensorPoints;
  testSet.sensorPoints = lifted.testSensorPoints;
}

KeypointMatcher makeKeypointMatcher(const ImageSet& referenceSet, const ImageSet& testSet,
                                    const ReferenceFeatures* referenceFeatures) {
  KeypointMatcher matcher;
  matcher.referenceFeatures = referenceFeatures;
  // With cached features the stored sharpened reference is reused; the test image is always
  // sharpened afresh.
  matcher.sharpenedReference = referenceFeatures ? referenceFeatures->sharpened : sharpenImage(referenceSet.image);
  matcher.sharpenedTest = sharpenImage(testSet.image);
  matcher.referenceSet = referenceSet;
  matcher.testSet = testSet;
  return matcher;
}

std::pair<cv::Mat, cv::Mat> findControlPoints(const ImageSet& referenceSet, const ImageSet& testSet,
                                              cv::Mat* drawing) {
  const KeypointMatcher matcher = makeKeypointMatcher(referenceSet, testSet);
  // Both images go through obtainKeypoints with its flag true, unlike the false used by
  // matchSiftKeypoints.
  const auto [reference, test] =
      onBothImages([&] { return obtainKeypoints(matcher.sharpenedReference, referenceSet.mask, true); },
                   [&] { return obtainKeypoints(matcher.sharpenedTest, testSet.mask, true); });
  // scaleBy255 and strict are both true here, so descriptors are multiplied by 255 and the ratio
  // bound is 0.5.
  const std::vector<cv::DMatch> matches = matchDescriptors(reference.descriptors, test.descriptors, true, true);
  // A minimum of 2 means a single surviving match yields two empty lists.
  const auto [referencePoints, testPoints] = pairsFromMatches(reference.keypoints, test.keypoints, matches, 2);
  std::pair<cv::Mat, cv::Mat> result(toMatrix(referencePoints), toMatrix(testPoints));
  if (drawing) *drawing = drawCorrespondences(matcher.sharpenedReference, result.first, matcher.sharpenedTest, result.second);
  return result;
}

std::pair<cv::Mat, cv::Mat> findAutomaticCorrespondences(const KeypointMatcher& matcher) {
  // Bifurcation pairs come first and SIFT pairs are appended after them; pairsFromMatches returns
  // equal-length lists, so row i of one list still pairs with row i of the other.
  auto [referencePoints, testPoints] = matchBifurcationPoints(matcher);
  const auto [siftReference, siftTest] = matchSiftKeypoints(matcher);
  referencePoints.insert(referencePoints.end(), siftReference.begin(), siftReference.end());
  testPoints.insert(testPoints.end(), siftTest.begin(), siftTest.end());
  return {toMatrix(referencePoints), toMatrix(testPoints)};
}

// SIFT work runs on one image after the other, each on all cores, so that the two images' scale
// spaces never coexist.
std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> matchBifurcationPoints(const KeypointMatcher& matcher) {
  std::vector<cv::KeyPoint> reference;
  cv::Mat referenceDescriptors;
  // Cached bifurcation keypoints and descriptors replace the SIFT description of the reference
  // image.
  if (matcher.referenceFeatures) {
    reference = matcher.referenceFeatures->bifurcationKeypoints;
    referenceDescriptors = matcher.referenceFeatures->bifurcationDescriptors;
  } else {
    reference = keypointsAt(matcher.referenceSet.bifurcationPoints, kBifurcationKeypointSize);
    referenceDescriptors = describeWithSift(matcher.referenceSet.image, reference);
  }
  std::vector<cv::KeyPoint> test = keypointsAt(matcher.testSet.bifurcationPoints, kBifurcationKeypointSize);
  const cv::Mat testDescriptors = describeWithSift(matcher.testSet.image, test);
  // Lenient test: no scaling and ratio 0.8, and a single match is enough to keep it.
  const std::vector<cv::DMatch> matches = matchDescriptors(referenceDescriptors, testDescriptors, false, false);
  return pairsFromMatches(reference, test, matches, 1);
}

std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> matchSiftKeypoints(const KeypointMatcher& matcher) {
  const Keypoints reference = matcher.referenceFeatures
                                  ? matcher.referenceFeatures->sift
                                  : obtainKeypoints(matcher.sharpenedReference, matcher.referenceSet.mask, false);
  const Keypoints test = obtainKeypoints(matcher.sharpenedTest, matcher.testSet.mask, false);
  const std::vector<cv::DMatch> matches = matchDescriptors(reference.descriptors, test.descriptors, false, false);
  return pairsFromMatches(reference.keypoints, test.keypoints, matches, 1);
}

std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> pairsFromMatches(
    const std::vector<cv::KeyPoint>& referenceKeypoints, const std::vector<cv::KeyPoint>& testKeypoints,
    const std::vector<cv::DMatch>& matches, int minimumMatches) {
  std::vector<cv::Point2f> referencePoints, testPoints;
  // Matches below the minimum return nothing; the empty() check also covers a minimumMatches of
  // zero or less.
  if (matches.empty() || static_cast<int>(matches.size()) < minimumMatches) return {referencePoints, testPoints};
  // The first match is always kept and seeds the comparisons that follow.
  referencePoints.push_back(referenceKeypoints.at(matches[0].queryIdx).pt);
  testPoints.push_back(testKeypoints.at(matches[0].trainIdx).pt);
  for (size_t m = 1; m < matches.size(); ++m) {
    const cv::Point2f r = referenceKeypoints.at(matches[m].queryIdx).pt;
    const cv::Point2f t = testKeypoints.at(matches[m].trainIdx).pt;
    // Comparison is only against the last kept pair. For example, with last kept reference
    // (10,20), a match at (10,35) is skipped; a match at (12,40) is kept only if its test point
    // differs from the last kept test point in both x and y.
    if (r.x == referencePoints.back().x || r.y == referencePoints.back().y) continue;
    if (t.x != testPoints.back().x && t.y != testPoints.back().y) {
      referencePoints.push_back(r);
      testPoints.push_back(t);
    }
  }
  return {referencePoints, testPoints};
}

cv::Mat drawCorrespondences(const cv::Mat& image1, const cv::Mat& points1, const cv::Mat& image2,
                            const cv::Mat& points2) {
  const std::vector<cv::Point2f> first = toPoints(points1), second = toPoints(points2);
  std::vector<cv::KeyPoint> keypoints1, keypoints2;
  std::vector<cv::DMatch> matches;
  // Keypoints of size 0 are enough for drawMatches, which uses only their positions.
  for (const cv::Point2f& p : first) keypoints1.emplace_back(p, 0.0f, -1.0f, 0.0f, 0, -1);
  for (const cv::Point2f& p : second) keypoints2.emplace_back(p, 0.0f, -1.0f, 0.0f, 0, -1);
  // Extra points in the longer list get no match, and NOT_DRAW_SINGLE_POINTS keeps them undrawn.
  const int n = static_cast<int>(std::min(first.size(), second.size()));
  for (int i = 0; i < n; ++i) matches.emplace_back(i, i, -1, 0.0f);
  cv::Mat drawing;
  try {
    // Scalar::all(-1) makes drawMatches choose a random colour for each line.
    cv::drawMatches(image1, keypoints1, image2, keypoints2, matches, drawing, cv::Scalar::all(-1),
                    cv::Scalar::all(-1), std::vector<char>(), cv::DrawMatchesFlags::NOT_DRAW_SINGLE_POINTS);
  } catch (const cv::Exception&) {
    // A drawing failure yields an empty image instead of an exception, so matching results are
    // never lost to drawing.
    drawing.release();
  }
  return drawing;
}

namespace {

cv::Mat toMatrix(const std::vector<cv::Point2f>& points) {
  // An empty vector gives a matrix with zero rows and two columns.
  cv::Mat matrix(static_cast<int>(points.size()), 2, CV_32F);
  for (int i = 0; i < matrix.rows; ++i) {
    matrix.at<float>(i, 0) = points[i].x;
    matrix.at<float>(i, 1) = points[i].y;
  }
  return matrix;
}

std::vector<cv::Point2f> toPoints(const cv::Mat& matrix) {
  std::vector<cv::Point2f> points;
  if (matrix.empty()) return points;
  cv::Mat values;
  // Any depth is accepted; only columns 0 and 1 are read, so the (u, v, 1) rows of N x 3 lists
  // also convert.
  matrix.convertTo(values, CV_32F);
  for (int i = 0; i < values.rows; ++i) points.emplace_back(values.at<float>(i, 0), values.at<float>(i, 1));
  return points;
}

}  // namespace

}  // namespace veldor
