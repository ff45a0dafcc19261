/*
 * Derives exact reference/test pixel pairs for a posed test camera, plus helpers for sampling. A
 * reference pixel is cast onto the eye and projected into the test camera, then its test pixel is
 * cast back. The pair is kept only when the test pixel lies within the rim and returns to the same
 * eye point. jitteredGrid lays out the sample pixels, spreadPairs thins pairs to a well-spread
 * subset, and toPointList converts rows to points.
 */
#include "synth/true_correspondences.h"

namespace veldor::tools {

TruePairs trueCorrespondences(const cv::Mat& referencePixels, const CameraModel& camera,
                              const EyePose& testPose, double rimRadius) {
  // The reference camera sits at zero translation and rotation but shares the test pose's radii
  // and ellipsoid rotation, so both rays meet the same eye.
  const EyePose referencePose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F),
                                            testPose.radii, testPose.ellipsoidRotation, 0.0, 0.0f);
  const cv::Mat eyePoints = castPixelsToEye(referencePixels, camera, referencePose);
  const cv::Mat testPixels = projectEyePoints(eyePoints, camera, testPose);
  // A point hidden from the test camera casts back to a different eye point, which the gap test
  // below rejects.
  const cv::Mat seenAgain = castPixelsToEye(testPixels, camera, testPose);
  // Integer division happens before the conversion, so 512 columns give cx = 256 and 511 give 255.
  const double cx = camera.cols / 2, cy = camera.rows / 2;
  TruePairs pairs;
  for (int i = 0; i < referencePixels.rows; ++i) {
    const float x = testPixels.at<float>(i, 0), y = testPixels.at<float>(i, 1);
    // The negated comparison is false for NaN, so pixels whose projection failed are skipped too.
    if (!(std::hypot(x - cx, y - cy) <= rimRadius)) continue;  // also drops NaN
    const double gap = cv::norm(seenAgain.row(i).colRange(0, 3) - eyePoints.row(i).colRange(0, 3));
    if (!(gap < 1e-3)) continue;
    pairs.reference.push_back(referencePixels.row(i));
    pairs.test.push_back(testPixels.row(i));
  }
  // With no pairs kept, both matrices become empty 0 x 2 CV_32F, so callers still get a defined
  // shape and type.
  if (pairs.reference.empty()) pairs.reference = pairs.test = cv::Mat(0, 2, CV_32F);
  return pairs;
}

cv::Mat jitteredGrid(int size, double spacing, double jitter, double radius, cv::RNG& rng) {
  cv::Mat points(0, 2, CV_32F);
  const double centre = size / 2;
  // With radius 200 and spacing 36.6, steps is 6, so 13 x 13 cells are tried before the radius
  // cut.
  const int steps = static_cast<int>(radius / spacing) + 1;
  for (int j = -steps; j <= steps; ++j) {
    for (int i = -steps; i <= steps; ++i) {
      // Both jitter draws happen before the radius test, so the RNG advances by two draws per cell
      // whether or not the point is kept.
      const double x = centre + i * spacing + rng.uniform(-jitter, jitter) * spacing;
      const double y = centre + j * spacing + rng.uniform(-jitter, jitter) * spacing;
      if (std::hypot(x - centre, y - centre) > radius) continue;
      const cv::Mat row = (cv::Mat_<float>(1, 2) << float(x), float(y));
      points.push_back(row);
    }
  }
  return points;
}

TruePairs spreadPairs(const TruePairs& pairs, int count, cv::Point2f centre) {
  TruePairs chosen{cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)};
  const int n = pairs.reference.rows;
  if (n == 0 || count <= 0) return chosen;
  std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
  auto point = [&](int i) { return cv::Point2f(pairs.reference.at<float>(i, 0), pairs.reference.at<float>(i, 1)); };
  // The first pick is the reference point nearest to centre; ties keep the lowest index.
  int next = 0;
  for (int i = 1; i < n; ++i)
    if (cv::norm(point(i) - centre) < cv::norm(point(next) - centre)) next = i;
  for (int k = 0; k < count && k < n; ++k) {
    chosen.reference.push_back(pairs.reference.row(next));
    chosen.test.push_back(pairs.test.row(next));
    int farthest = -1;
    for (int i = 0; i < n; ++i) {
      // nearest[i] is the distance from point i to its closest chosen point, so the next pick is
      // the point farthest from all chosen so far; already chosen points have 0.
      nearest[i] = std::min(nearest[i], static_cast<double>(cv::norm(point(i) - point(next))));
      if (farthest < 0 || nearest[i] > nearest[farthest]) farthest = i;
    }
    next = farthest;
  }
  return chosen;
}

std::vector<cv::Point2f> toPointList(const cv::Mat& points) {
  std::vector<cv::Point2f> list;
  for (int i = 0; i < points.rows; ++i) list.emplace_back(points.at<float>(i, 0), points.at<float>(i, 1));
  return list;
}

}  // namespace veldor::tools
