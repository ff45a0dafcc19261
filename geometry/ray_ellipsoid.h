#pragma once
// Rays from a camera meet the eye ellipsoid X^T·Q·X = 1 (centred at the world origin) at its far wall.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

#include <utility>

namespace veldor {

/// Returns N x 4 CV_32F world points (x, y, z, 1): for each row p of `points` (N x >=3) the far
/// intersection of the ray from `origin` through p with the ellipsoid of semi-axes `radii` rotated by
/// `ellipsoidRotation` (degrees). A miss or a zero direction gives NaN in x, y, z of that row.
cv::Mat intersectRaysWithEllipsoid(const cv::Mat& points, const cv::Mat& origin, const cv::Mat& radii,
                                   const cv::Mat& ellipsoidRotation);

/// As above, but only rows whose byte in the N-element CV_8U `mask` is 255 are computed; the other rows
/// stay (1, 1, 1, 1).
cv::Mat intersectRaysWithEllipsoid(const cv::Mat& points, const cv::Mat& origin, const cv::Mat& radii,
                                   const cv::Mat& ellipsoidRotation, const cv::Mat& mask);

/// Returns N x 4 CV_32F points on the unit half sphere z >= 0, longitude-major, longitudes 0..180 and
/// latitudes -90..90 in steps of `angleStep` degrees (32761 points at step 1).
/// Throws std::invalid_argument when angleStep is not positive.
cv::Mat sampleHemisphere(float angleStep);

/// Returns (P_ref, P_test): N x 4 eye-surface points hit by the reference camera's rays through the
/// reference sensor points and by the posed test camera's rays through the test sensor points.
std::pair<cv::Mat, cv::Mat> backProjectCorrespondences(const RegistrationCase& registrationCase);

}  // namespace veldor
