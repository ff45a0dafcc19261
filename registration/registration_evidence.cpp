/*
 * Measures how well a kept pose explains one test image's correspondences. distinctUsable drops
 * pairs whose test sensor point is NaN, along with repeated pairs. measureEvidence then reprojects
 * what remains under the pose and lens, counts the inliers and takes the median error.
 */
#include "registration/registration_evidence.h"

#include "pose/pose_refinement.h"

#include <array>
#include <cmath>
#include <set>

namespace veldor {

namespace {

// Returns the rows of the observed pixels whose test point reaches the eye, each pair of pixels once.
Correspondences distinctUsable(const Correspondences& observed, const cv::Mat& testSensorPoints) {
  Correspondences distinct{cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)};
  std::set<std::array<float, 4>> seen;
  // The loop stops at the shorter of the two row counts, so extra rows in either matrix are
  // ignored.
  for (int i = 0; i < observed.referencePixels.rows && i < testSensorPoints.rows; ++i) {
    const float* sensor = testSensorPoints.ptr<float>(i);
    if (std::isnan(sensor[0]) || std::isnan(sensor[1])) continue;
    const float* reference = observed.referencePixels.ptr<float>(i);
    const float* test = observed.testPixels.ptr<float>(i);
    // A duplicate is an exact float match on all four coordinates. insert returns false in second
    // for a repeat, so only the first occurrence is kept.
    if (!seen.insert({reference[0], reference[1], test[0], test[1]}).second) continue;
    distinct.referencePixels.push_back(observed.referencePixels.row(i));
    distinct.testPixels.push_back(observed.testPixels.row(i));
  }
  return distinct;
}

}  // namespace

RegistrationEvidence measureEvidence(const Correspondences& observed, const cv::Mat& testSensorPoints,
                                     const CameraModel& referenceCamera, const CameraModel& testCamera,
                                     const EyePose& pose, const PairLenses& lens, int imageSidePx) {
  RegistrationEvidence evidence;
  const Correspondences distinct = distinctUsable(observed, testSensorPoints);
  evidence.correspondences = distinct.referencePixels.rows;
  // With no usable pair, the evidence keeps its default values and no reprojection is attempted.
  if (evidence.correspondences == 0) return evidence;
  RefinementProblem problem;
  problem.referencePixels = distinct.referencePixels;
  problem.testPixels = distinct.testPixels;
  problem.referenceCamera = referenceCamera;
  problem.testCamera = testCamera;
  const std::vector<double> errors = reprojectionErrors(problem, pose, lens);
  // The threshold depends only on the image side, so images of the same size share one inlier
  // distance.
  const double threshold = inlierThresholdPx(imageSidePx);
  for (double error : errors) {
    if (error <= threshold) ++evidence.inliers;
  }
  evidence.medianErrorPx = medianOfFinite(errors);
  return evidence;
}

}  // namespace veldor
