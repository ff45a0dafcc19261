#pragma once
// Correspondences of one pair as two fundus cameras observe them through veldor's own model: the
// fixture of the tests of what is fitted to a pair's correspondences (its lenses over a data set, the
// choice of one lens or a lens per camera).

#include "geometry/camera_model.h"
#include "pose/eye_reprojection.h"
#include "pose/pose_parameters.h"
#include "pose/pose_refinement.h"
#include "synth/synthetic_case.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

namespace veldor::test {

constexpr int kObservedSize = 768;  // pixels on each side of both images

/// A camera of a square kObservedSize image whose field of view fills it.
inline CameraModel squareCamera(const std::string& name) {
  const cv::Mat image(kObservedSize, kObservedSize, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat mask(kObservedSize, kObservedSize, CV_8UC1, cv::Scalar(255));
  return buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask, name);
}

/// Returns the problem of up to 250 of 400 reference pixels drawn in the disc of radius 330 px about the
/// centre (seeded by `seed`), seen in the test image at the true `pose` through the cameras' `lens`
/// where the test pixel lies within 360 px of the centre, with Gaussian noise of `noise` px per
/// coordinate on the test side (drawn in x, y order from a generator seeded by `seed`). Both cameras are
/// squareCamera(name); the start, box and lens are left to the caller.
inline RefinementProblem observedPair(const std::string& name, const PoseParameters& pose, const PairLenses& lens,
                                      unsigned seed, double noise) {
  RefinementProblem problem;
  problem.referenceCamera = problem.testCamera = squareCamera(name);
  const PinholeTerms terms = pinholeTerms(problem.referenceCamera);
  double values[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) values[d] = pose[d];
  const PoseTerms<double> posed(values, terms);
  const double reference[2] = {lens.reference.k1, lens.reference.k2}, test[2] = {lens.test.k1, lens.test.k2};
  const cv::Mat candidates = testing::pixelsInDisc(400, kObservedSize / 2.0f, 330.0f, seed);
  cv::RNG rng(seed);
  problem.referencePixels = cv::Mat(0, 2, CV_32F);
  problem.testPixels = cv::Mat(0, 2, CV_32F);
  for (int i = 0; i < candidates.rows && problem.referencePixels.rows < 250; ++i) {
    double pixel[2];
    const float x = candidates.at<float>(i, 0), y = candidates.at<float>(i, 1);
    if (!referencePixelInTest(terms, terms, posed, reference, test, x, y, pixel)) continue;
    if (std::hypot(pixel[0] - kObservedSize / 2.0, pixel[1] - kObservedSize / 2.0) > 360.0) continue;
    problem.referencePixels.push_back(cv::Mat((cv::Mat_<float>(1, 2) << x, y)));
    problem.testPixels.push_back(cv::Mat((cv::Mat_<float>(1, 2) << static_cast<float>(pixel[0] + rng.gaussian(noise)),
                                           static_cast<float>(pixel[1] + rng.gaussian(noise)))));
  }
  return problem;
}

/// The values of a pose whose test camera is moved by (tx, ty, 0.1) and turned by (rx, ry, 1°), on an
/// eye of radii (radius, radius − 0.2, radius + 0.2).
inline PoseParameters moderatePose(float tx, float ty, float rx, float ry, float radius) {
  return {tx, ty, 0.1f, rx, ry, 1.0f, radius, radius - 0.2f, radius + 0.2f, 0.0f, 0.0f, 0.0f};
}

/// The box of half widths 1 (translation), 8° (rotation), 1 (radii) and 10° (eye rotation) about `centre`.
inline PoseBox boxAbout(const PoseParameters& centre) {
  const float half[4] = {1.0f, 8.0f, 1.0f, 10.0f};
  PoseBox box;
  for (int d = 0; d < kPoseDimensions; ++d) box[d] = makeSearchRangeBounds(centre[d] - half[d / 3], centre[d] + half[d / 3]);
  return box;
}

}  // namespace veldor::test
