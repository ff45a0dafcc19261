#pragma once
// Rays of a camera's pixels onto the eye and eye points back into a camera, exactly as veldor models
// them, and the circular field of view of a generated image: what synthetic registrations with a
// known answer are built from.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"

#include <opencv2/core.hpp>

namespace veldor::testing {

/// Returns the circular field-of-view mask of a size x size image: 255 within size/2 - 2 pixels of the
/// disc's centre, the image centre (size/2, size/2) moved by `shift` pixels, 0 elsewhere (a shifted disc
/// is cut where it leaves the image).
cv::Mat circularFieldOfViewMask(int size, cv::Point2d shift = {});

/// Returns the radius (pixels) of circularFieldOfViewMask(size).
double fieldOfViewRadius(int size);

/// Returns N x 4 world points where the rays of the N x 2 `pixels` of `camera`, standing at `pose`,
/// meet the far wall of the pose's eye (NaN for a miss). The zero pose is the reference camera.
cv::Mat castPixelsToEye(const cv::Mat& pixels, const CameraModel& camera, const EyePose& pose);

/// Returns N x 2 pixels of N x 4 world points seen by `camera` standing at `pose`
/// (r = pose.rotation + camera.rotation, T = pose.translation + camera.centre).
cv::Mat projectEyePoints(const cv::Mat& eyePoints, const CameraModel& camera, const EyePose& pose);

/// Returns the N x 2 CV_32F pixel list (x, y) of every mask pixel equal to 255, row by row.
cv::Mat maskPixels(const cv::Mat& mask);

}  // namespace veldor::testing
