/*
 * Computes the reference image's matching features and keeps those of the last set seen, so
 * featuresOf rebuilds them only when given a set with other image or mask planes or other
 * bifurcation points.
 */
#include "imaging/reference_features.h"

namespace veldor {

namespace {

constexpr float kBifurcationKeypointSize = 10.0f;

}  // namespace

ReferenceFeatures computeReferenceFeatures(const ImageSet& set) {
  ReferenceFeatures features;
  features.sharpened = sharpenImage(set.image);
  features.sift = obtainKeypoints(features.sharpened, set.mask, false);
  features.bifurcationKeypoints = keypointsAt(set.bifurcationPoints, kBifurcationKeypointSize);
  // Described on the unsharpened image.
  features.bifurcationDescriptors = describeWithSift(set.image, features.bifurcationKeypoints);
  return features;
}

const ReferenceFeatures& ReferenceFeatureCache::featuresOf(const ImageSet& set) {
  // Sets match by plane address and size, not pixels: pixels rewritten in place keep the old
  // features.
  const bool same = features_ && image_.data == set.image.data && image_.size() == set.image.size() &&
                    mask_.data == set.mask.data && mask_.size() == set.mask.size() &&
                    bifurcations_ == set.bifurcationPoints;
  if (!same) {
    features_.reset();  // the old features go before the new ones are built
    features_ = std::make_unique<ReferenceFeatures>(computeReferenceFeatures(set));
    image_ = set.image;
    mask_ = set.mask;
    bifurcations_ = set.bifurcationPoints;
  }
  return *features_;
}

}  // namespace veldor
