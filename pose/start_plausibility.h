#pragma once
// Which perspective-n-point solutions may start the search: a PnP solver also returns mirrored poses
// (the camera far behind the eye, or turned half around) that fit the image points as well.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns true when the test camera of (translation, rotation) — 1x3 vectors, eye units and degrees, in
/// the pose convention — is a plausible start for `camera`: its centre Rᵀ·(C + t) lies within
/// 2·(lensToCorneaDistance + 12) of the reference centre C, its rotation turns by at most 90°, and every
/// row of `eyePoints` (N x >=3 world points on the eye) lies in front of both cameras.
bool isPlausibleStart(const cv::Mat& translation, const cv::Mat& rotation, const CameraModel& camera,
                      const cv::Mat& eyePoints);

/// Returns the mean of the kept correspondence distances (eye units) of `registrationCase` at its pose,
/// the quantity the swarm minimises: distances of backProjectCorrespondences, NaN last, the
/// keptCount(N, keptFraction) smallest averaged. NaN when nothing is kept.
double meanKeptDistance(const RegistrationCase& registrationCase, float keptFraction);

}  // namespace veldor
