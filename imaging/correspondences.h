#pragma once
// Point correspondences between a reference and a test image: read from a point-pair file or found
// by matching descriptors at vessel bifurcations and SIFT keypoints, then carried into the reference
// camera and lifted onto its image plane; and automatic control points from SURF matches.

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "imaging/image_set.h"
#include "imaging/reference_features.h"

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace veldor {

/// The working record of one reference/test pair: sharpened copies of both images and copies of the
/// two sets (sharing their planes), and the reference image's features when they were computed before.
struct KeypointMatcher {
  cv::Mat sharpenedReference;  // CV_8UC3
  cv::Mat sharpenedTest;       // CV_8UC3
  ImageSet referenceSet;
  ImageSet testSet;
  const ReferenceFeatures* referenceFeatures = nullptr;  // null: computed from referenceSet when needed
};

/// Returns the matcher of a pair: sharpenImage() of both images (the reference's taken from
/// `referenceFeatures` when given) and copies of both sets.
KeypointMatcher makeKeypointMatcher(const ImageSet& referenceSet, const ImageSet& testSet,
                                    const ReferenceFeatures* referenceFeatures = nullptr);

/// Where the correspondences of a pair come from, and whether they are drawn.
struct CorrespondenceSource {
  const Correspondences* given = nullptr;  // pairs given by the caller (e.g. read from a file); null: matched
  bool draw = false;          // draw the pairs (CorrespondenceDrawing)
  cv::Mat initialEyeRadii;    // 1x3 CV_32F: the eye through which test points reach the reference camera
};

/// What a correspondence search shows of itself: the pairs drawn on both sharpened images, and the
/// pairs as matched (in each image's own pixels) when they were found automatically.
struct CorrespondenceDrawing {
  cv::Mat picture;                           // CV_8UC3; empty when nothing was drawn or the drawing failed
  std::vector<cv::Point2f> referencePoints;  // reference pixels; empty for pairs read from a file
  std::vector<cv::Point2f> testPoints;       // test pixels, same order
};

/// Returns the observed pixel pairs of a reference/test pair, each in its own image: source.given, or
/// matched automatically (the reference image's features taken from `referenceFeatures` when given,
/// computing them there at its first use). When source.draw, the pairs are drawn into `drawing` (when
/// given), and pairs matched here are kept there as matched.
Correspondences matchCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                     const CorrespondenceSource& source,
                                     ReferenceFeatureCache* referenceFeatures = nullptr,
                                     CorrespondenceDrawing* drawing = nullptr);

/// Sets the pixel and sensor points of both sets from `pairs` lifted into the reference camera's frame
/// (liftCorrespondences through the initial eye of radii `initialEyeRadii`).
void liftIntoSets(const Correspondences& pairs, const CameraModel& referenceCamera, const CameraModel& testCamera,
                  const cv::Mat& initialEyeRadii, ImageSet& referenceSet, ImageSet& testSet);

/// Fills `pixelPoints` and `sensorPoints` of both sets with matchCorrespondences' pairs lifted by
/// liftIntoSets. Row i of the reference set pairs with row i of
/// the test set; the reference pixels stay in the reference image (N x 2), the test pixels are carried
/// into the reference camera through the initial eye (N x 3, (u, v, 1)); both sensor lists are N x 4
/// points on the reference camera's image plane. Automatic matching takes the reference image's features
/// from `referenceFeatures` when given (computing them there at its first use). Returns the drawing of
/// the pairs when source.draw (else an empty one).
CorrespondenceDrawing findCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const CameraModel& referenceCamera,
                                          const CameraModel& testCamera, const CorrespondenceSource& source,
                                          ReferenceFeatureCache* referenceFeatures = nullptr);

/// Returns (reference points, test points) as N x 2 CV_32F pixels: SURF matches of the sharpened
/// images within the field-of-view masks under the strict ratio test; empty unless at least two
/// matches survive. Draws them into `drawing` when it is given.
std::pair<cv::Mat, cv::Mat> findControlPoints(const ImageSet& referenceSet, const ImageSet& testSet,
                                              cv::Mat* drawing = nullptr);

/// Returns the pairs of all bifurcation matches followed by all SIFT keypoint matches as N x 2 CV_32F
/// pixel lists (reference, test).
std::pair<cv::Mat, cv::Mat> findAutomaticCorrespondences(const KeypointMatcher& matcher);

/// Returns the matched (reference, test) pixel positions of descriptors at the bifurcation points of
/// both sets (SIFT description of the unsharpened images).
std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> matchBifurcationPoints(const KeypointMatcher& matcher);

/// Returns the matched (reference, test) pixel positions of SIFT keypoints of the sharpened images
/// detected within the field-of-view masks.
std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> matchSiftKeypoints(const KeypointMatcher& matcher);

/// Returns the keypoint positions of the matches (reference = query, test = train), or nothing when
/// there are fewer than `minimumMatches`. After the first pair, a match is skipped when its reference
/// point shares x or y with the last kept reference point, and kept only when its test point differs
/// from the last kept test point in both x and y (exact float comparisons).
std::pair<std::vector<cv::Point2f>, std::vector<cv::Point2f>> pairsFromMatches(
    const std::vector<cv::KeyPoint>& referenceKeypoints, const std::vector<cv::KeyPoint>& testKeypoints,
    const std::vector<cv::DMatch>& matches, int minimumMatches);

/// Returns image1 and image2 side by side with a line between points1[i] and points2[i] for every
/// i < rows of points1 (N x >= 2 CV_32F); an empty image when the library cannot draw them.
cv::Mat drawCorrespondences(const cv::Mat& image1, const cv::Mat& points1, const cv::Mat& image2,
                            const cv::Mat& points2);

}  // namespace veldor
