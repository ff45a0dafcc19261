#include "pose/ransac_initialisation.h"

#include "geometry/ray_ellipsoid.h"
#include "pose/start_plausibility.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veldor {

namespace {

struct PnpCandidate {
  cv::Mat rvec;  // Rodrigues vector, CV_64F
  cv::Mat tvec;  // CV_64F
};

std::vector<PnpCandidate> pnpCandidates(const std::vector<cv::Point3f>& objectPoints,
                                        const std::vector<cv::Point2f>& imagePoints, const cv::Mat& cameraMatrix,
                                        std::vector<int>& usedRows);
std::pair<cv::Mat, cv::Mat> cameraTriadsToPose(const cv::Mat& eyeFromTestCamera, const cv::Mat& referenceCentre);
cv::Mat triad(float cx, float cy, float cz);
cv::Mat centroid(const cv::Mat& points3x4);
float angleDegrees(float radians);
void fallBackToInitialEye(const cv::Mat& initialEyeRadii, EyePose& pose);

}  // namespace

StartOutcome estimateStartPose(const ImageSet& referenceSet, const ImageSet& testSet,
                               const CameraModel& referenceCamera, const RansacOptions& options, EyePose& pose,
                               std::uint64_t seed) {
  if (!options.enabled || referenceSet.pixelPoints.rows <= 3) {
    fallBackToInitialEye(options.initialEyeRadii, pose);
    return options.enabled ? StartOutcome::TooFewPoints : StartOutcome::Off;
  }
  RegistrationCase registrationCase =
      makeRegistrationCase(referenceCamera, initialEyePose(options.initialEyeRadii), referenceSet.image, cv::Mat(), "");
  registrationCase.referenceSensorPoints = referenceSet.sensorPoints;
  registrationCase.testSensorPoints = testSet.sensorPoints;

  const StartEstimate estimate =
      estimatePoseFromMatches(registrationCase, testSet.pixelPoints, options.keptFraction, seed);
  if (estimate.outcome == StartOutcome::TooFewPoints) {
    // Too few correspondences reach the initial eye for a PnP estimate.
    fallBackToInitialEye(options.initialEyeRadii, pose);
  } else if (estimate.outcome == StartOutcome::Found) {
    pose.translation = estimate.translation;
    pose.rotation = estimate.rotation;
  } else {
    pose.translation = cv::Mat::zeros(1, 3, CV_32F);
    pose.rotation = cv::Mat::zeros(1, 3, CV_32F);
  }
  return estimate.outcome;
}

StartEstimate estimatePoseFromMatches(const RegistrationCase& registrationCase, const cv::Mat& testPixelPoints,
                                      float keptFraction, std::uint64_t seed) {
  const CameraModel& camera = registrationCase.camera;
  const cv::Mat eyePoints = intersectRaysWithEllipsoid(registrationCase.referenceSensorPoints, camera.centre,
                                                       registrationCase.pose.radii,
                                                       registrationCase.pose.ellipsoidRotation);

  // Rays that miss the initial eye (and test points that did not survive the transfer) have no place
  // in the estimate: they are left out pairwise.
  std::vector<cv::Point3f> objectPoints;
  std::vector<cv::Point2f> imagePoints;
  const int n = std::min(eyePoints.rows, testPixelPoints.rows);
  objectPoints.reserve(n);
  imagePoints.reserve(n);
  for (int i = 0; i < n; ++i) {
    const float* x = eyePoints.ptr<float>(i);
    const float* p = testPixelPoints.ptr<float>(i);
    if (std::isnan(x[0]) || std::isnan(x[1]) || std::isnan(x[2]) || std::isnan(p[0]) || std::isnan(p[1])) continue;
    objectPoints.emplace_back(x[0], x[1], x[2]);
    imagePoints.emplace_back(p[0], p[1]);
  }
  StartEstimate estimate;
  if (objectPoints.size() <= 3) return estimate;
  estimate.outcome = StartOutcome::NoPlausibleStart;

  const float f = camera.focalLength / camera.pixelSize;
  const cv::Point2d centre = principalPoint(camera);
  const cv::Mat cameraMatrix = (cv::Mat_<float>(3, 3) << f, 0, static_cast<float>(centre.x), 0, f,
                                static_cast<float>(centre.y), 0, 0, 1);
  cv::theRNG().state = seed;
  std::vector<int> usedRows;
  const std::vector<PnpCandidate> candidates = pnpCandidates(objectPoints, imagePoints, cameraMatrix, usedRows);

  cv::Mat usedEyePoints(static_cast<int>(usedRows.size()), 3, CV_32F);
  for (std::size_t k = 0; k < usedRows.size(); ++k) {
    const cv::Point3f& x = objectPoints[usedRows[k]];
    usedEyePoints.at<float>(static_cast<int>(k), 0) = x.x;
    usedEyePoints.at<float>(static_cast<int>(k), 1) = x.y;
    usedEyePoints.at<float>(static_cast<int>(k), 2) = x.z;
  }
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const PnpCandidate& candidate : candidates) {
    cv::Mat testCameraFromEye;  // the solver's rotation: eye points into the test camera
    cv::Rodrigues(candidate.rvec, testCameraFromEye);
    const auto [translation, rotation] =
        cameraTriadsToPose(invertRigidTransform(testCameraFromEye, candidate.tvec), camera.centre);
    if (!isPlausibleStart(translation, rotation, camera, usedEyePoints)) continue;
    RegistrationCase atCandidate = registrationCase;
    atCandidate.pose = makeEyePose(translation, rotation, registrationCase.pose.radii,
                                   registrationCase.pose.ellipsoidRotation, 0.0, 0.0f);
    const double distance = meanKeptDistance(atCandidate, keptFraction);
    const double rank = std::isfinite(distance) ? distance : std::numeric_limits<double>::infinity();
    if (estimate.outcome != StartOutcome::Found || rank < bestDistance) {
      bestDistance = rank;
      estimate.outcome = StartOutcome::Found;
      estimate.translation = translation;
      estimate.rotation = rotation;
    }
  }
  return estimate;
}

cv::Mat matrixToAngles(const cv::Mat& rotation) {
  cv::Mat m;
  rotation.convertTo(m, CV_32F);
  const float sinB = std::max(-1.0f, std::min(1.0f, m.at<float>(0, 2)));
  return (cv::Mat_<float>(1, 3) << angleDegrees(std::atan2(-m.at<float>(1, 2), m.at<float>(2, 2))),
          angleDegrees(std::asin(sinB)), angleDegrees(std::atan2(-m.at<float>(0, 1), m.at<float>(0, 0))));
}

namespace {

// The RANSAC consensus and the SQPnP, EPnP and iterative solutions on its inliers (on every point when
// there is no consensus); `usedRows` receives the rows of those inliers. Solutions that are not finite,
// or solvers that give up, are left out.
std::vector<PnpCandidate> pnpCandidates(const std::vector<cv::Point3f>& objectPoints,
                                        const std::vector<cv::Point2f>& imagePoints, const cv::Mat& cameraMatrix,
                                        std::vector<int>& usedRows) {
  std::vector<PnpCandidate> candidates;
  auto keep = [&candidates](const cv::Mat& rvec, const cv::Mat& tvec) {
    if (!rvec.empty() && !tvec.empty() && cv::checkRange(rvec) && cv::checkRange(tvec)) {
      candidates.push_back({rvec.clone(), tvec.clone()});
    }
  };
  cv::Mat rvec = cv::Mat::zeros(1, 3, CV_64F);
  cv::Mat tvec = cv::Mat::zeros(1, 3, CV_64F);
  std::vector<int> inliers;
  bool solved = false;
  try {
    solved = cv::solvePnPRansac(objectPoints, imagePoints, cameraMatrix, std::vector<double>(), rvec, tvec, false,
                                100, 8.0f, 0.99, inliers, cv::SOLVEPNP_ITERATIVE);
  } catch (const cv::Exception&) {
    solved = false;
  }
  if (solved) keep(rvec, tvec);

  usedRows.clear();
  if (solved && inliers.size() >= 6) {
    usedRows = inliers;
  } else {
    for (std::size_t i = 0; i < objectPoints.size(); ++i) usedRows.push_back(static_cast<int>(i));
  }
  std::vector<cv::Point3f> usedObject;
  std::vector<cv::Point2f> usedImage;
  for (int i : usedRows) {
    usedObject.push_back(objectPoints[i]);
    usedImage.push_back(imagePoints[i]);
  }
  const struct {
    int method;
    bool fromConsensus;
  } solvers[] = {{cv::SOLVEPNP_SQPNP, false}, {cv::SOLVEPNP_EPNP, false}, {cv::SOLVEPNP_ITERATIVE, true}};
  for (const auto& solver : solvers) {
    if (solver.fromConsensus && !solved) continue;
    cv::Mat r = solver.fromConsensus ? rvec.clone() : cv::Mat();
    cv::Mat t = solver.fromConsensus ? tvec.clone() : cv::Mat();
    try {
      if (cv::solvePnP(usedObject, usedImage, cameraMatrix, std::vector<double>(), r, t, solver.fromConsensus,
                       solver.method)) {
        keep(r, t);
      }
    } catch (const cv::Exception&) {
      // A degenerate point set for this solver: the others still answer.
    }
  }
  return candidates;
}

// The test camera's centre, Z-step and Y-step in eye coordinates (G) and the same three points of the
// reference placement (H) are aligned by the rotation P and shift Q with G = P·H + Q; P = Rᵀ and
// Q = Rᵀ·t for the pose (t, R), whose test camera maps a reference-placement point p to Rᵀ·(p + t).
std::pair<cv::Mat, cv::Mat> cameraTriadsToPose(const cv::Mat& eyeFromTestCamera, const cv::Mat& referenceCentre) {
  cv::Mat centre;
  referenceCentre.convertTo(centre, CV_32F);
  centre = centre.reshape(1, 1);
  const cv::Mat h = triad(centre.at<float>(0, 0), centre.at<float>(0, 1), centre.at<float>(0, 2));
  const cv::Mat g = (eyeFromTestCamera * triad(0, 0, 0).t()).t();

  const cv::Mat l = centroid(h);
  const cv::Mat m = centroid(g);
  cv::Mat a = h.colRange(0, 3) - cv::repeat(l.t(), 3, 1);
  cv::Mat b = g.colRange(0, 3) - cv::repeat(m.t(), 3, 1);
  const cv::Mat k = a.t() * b;
  const cv::SVD svd(k);
  cv::Mat p = svd.vt.t() * svd.u.t();
  // The three triad points span only the camera's Y-Z plane, so the decomposition leaves the sign of
  // the X direction open; a reflection is turned into the rotation by flipping the X column.
  if (cv::determinant(p) < 0) p.col(0) *= -1.0f;

  const cv::Mat q = m - p * l;
  const cv::Mat testFromWorld = p.t();
  const cv::Mat translation = (testFromWorld * q).t();
  return {translation.clone(), matrixToAngles(testFromWorld)};
}

// Rows (c, 1), (c + z, 1), (c + y, 1): a centre and one unit along Z and Y.
cv::Mat triad(float cx, float cy, float cz) {
  return (cv::Mat_<float>(3, 4) << cx, cy, cz, 1, cx, cy, cz + 1, 1, cx, cy + 1, cz, 1);
}

// The mean of the three rows' first three coordinates, as a 3x1 column.
cv::Mat centroid(const cv::Mat& points3x4) {
  cv::Mat mean;
  cv::reduce(points3x4.colRange(0, 3), mean, 0, cv::REDUCE_AVG, CV_32F);
  return mean.t();
}

// Radians to degrees: the product with 180 in float, divided by π in double, rounded to float.
float angleDegrees(float radians) {
  return static_cast<float>(static_cast<double>(radians * 180.0f) / 3.141592653589793);
}

// The initial eye's vectors; score and error stay as they were.
void fallBackToInitialEye(const cv::Mat& initialEyeRadii, EyePose& pose) {
  pose.translation = cv::Mat::zeros(1, 3, CV_32F);
  pose.rotation = cv::Mat::zeros(1, 3, CV_32F);
  pose.ellipsoidRotation = cv::Mat::zeros(1, 3, CV_32F);
  pose.radii = initialEyeRadii.clone();
}

}  // namespace
}  // namespace veldor
