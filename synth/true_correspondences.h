#pragma once
// Exact correspondences of a synthetic pair: reference pixels cast onto the true eye and projected into
// the posed test camera, kept only where both cameras see the point, and well-spread control points.

#include "synth/synth_cameras.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <vector>

namespace veldor::tools {

/// Row i of `reference` (reference pixels) and row i of `test` (test pixels) image the same retina point.
struct TruePairs {
  cv::Mat reference;  // N x 2 CV_32F
  cv::Mat test;       // N x 2 CV_32F
};

/// Returns the pairs of the N x 2 `referencePixels`: each is cast from the reference camera onto the
/// eye of `testPose`, projected into the test camera at `testPose`, and kept only when the test pixel
/// lies within `rimRadius` pixels of the principal point and its own ray meets the same eye point
/// (within 1e-3 eye units), i.e. the point is seen, not hidden, by the test camera.
TruePairs trueCorrespondences(const cv::Mat& referencePixels, const CameraModel& camera,
                              const EyePose& testPose, double rimRadius);

/// Returns N x 2 CV_32F pixels on a grid of `spacing` pixels about the principal point of a
/// size x size image, each moved by up to `jitter` x spacing at random, kept within `radius` of it.
cv::Mat jitteredGrid(int size, double spacing, double jitter, double radius, cv::RNG& rng);

/// Returns `count` rows of `pairs` spread over the reference image by farthest-point sampling, starting
/// from the reference point nearest to `centre`. Fewer when `pairs` holds fewer.
TruePairs spreadPairs(const TruePairs& pairs, int count, cv::Point2f centre);

/// Returns the rows of an N x 2 CV_32F matrix as points.
std::vector<cv::Point2f> toPointList(const cv::Mat& points);

}  // namespace veldor::tools
