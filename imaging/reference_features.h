#pragma once
// The reference image's share of automatic correspondences, computed once per run and reused for
// every test image: its sharpened copy, its SIFT keypoints and descriptors within its mask, and the
// descriptors at its bifurcation points.

#include "imaging/image_set.h"
#include "imaging/keypoints.h"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace veldor {

/// What matching needs of the reference image.
struct ReferenceFeatures {
  cv::Mat sharpened;                                // sharpenImage of the image
  Keypoints sift;                                   // obtainKeypoints(sharpened, mask, SIFT)
  std::vector<cv::KeyPoint> bifurcationKeypoints;   // keypointsAt(bifurcation points, 10), described ones
  cv::Mat bifurcationDescriptors;                   // describeWithSift of the image at them
};

/// Returns the features of `set` computed from scratch.
ReferenceFeatures computeReferenceFeatures(const ImageSet& set);

/// Keeps the features of one reference image for the test images of a run.
class ReferenceFeatureCache {
 public:
  /// Returns the features of `set`: computed at the first call, and again whenever the set's image,
  /// mask or bifurcation points are not the ones the kept features belong to; the kept ones otherwise.
  /// Sets are recognised by their shared pixel planes (ImageSet copies share them).
  const ReferenceFeatures& featuresOf(const ImageSet& set);

 private:
  cv::Mat image_, mask_;  // the planes of the kept features, held so that they cannot be reused
  std::vector<cv::Point2f> bifurcations_;
  std::unique_ptr<ReferenceFeatures> features_;
};

}  // namespace veldor
