#pragma once
// Pixels of one camera re-imaged by another that stands at the same centre: the two differ only in
// focal length, principal point and image size, so a ray keeps its direction and the pixel scales about
// the principal points.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns a copy of the N x >=2 CV_32F pixel list of camera `from` with columns 0 and 1 re-imaged by
/// camera `to`: c_to + (p − c_from)·(f_to / f_from), focal lengths in pixels, principal points as
/// principalPoint gives them. For cameras at the same centre this equals transferPointsBetweenCameras wherever
/// that ray meets the eye, and it needs no eye.
cv::Mat reimagePixels(const cv::Mat& pixels, const CameraModel& from, const CameraModel& to);

}  // namespace veldor
