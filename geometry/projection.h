#pragma once
// Pinhole projection of homogeneous eye points into a camera's image or sensor, and the inverse lift
// of pixels onto the camera's image plane.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Returns N x 4 CV_32F rows M·p for every N x 4 row p (the list times Mᵀ); an empty list stays empty.
cv::Mat transformRows(const cv::Mat& points, const cv::Mat& M);

/// Returns N x 3 CV_32F rows (q0/q2, q1/q2, 1) with q = P·p for every N x 4 row p; the fourth
/// component of q is ignored. A zero depth gives infinities or NaN; nothing is tested.
cv::Mat projectHomogeneous(const cv::Mat& points, const cv::Mat& P);

/// Returns the 4x4 CV_32F matrix K·[R | -T] for a camera at angles r (degrees) and translation T:
/// K has the focal length in pixels and the camera's principal point: (cols/2, rows/2) in integer halves
/// moved by its principal shift.
cv::Mat projectionMatrix(const cv::Mat& angles, const cv::Mat& translation, const CameraModel& camera, int rows,
                         int cols);

/// Returns N x 3 pixel coordinates (u, v, 1) of N x 4 world points seen by a camera at (r, T).
cv::Mat projectToImage(const cv::Mat& points, const cv::Mat& angles, const cv::Mat& translation,
                       const CameraModel& camera, int rows, int cols);

/// Returns the 4x4 CV_32F matrix diag(f, f, 1, 1)·[R | -T]: sensor projection without principal point.
cv::Mat sensorProjectionMatrix(const cv::Mat& angles, const cv::Mat& translation, float focalLength);

/// Returns N x 3 sensor coordinates (f·Xc/Zc, f·Yc/Zc, 1) of N x 4 world points.
cv::Mat projectToSensor(const cv::Mat& points, const cv::Mat& angles, const cv::Mat& translation, float focalLength);

/// Returns N x 2 sensor points ((u - cx)·pixelSize, (v - cy)·pixelSize) of N x >=2 pixels, the principal
/// point (cx, cy) being (cols/2, rows/2) in integer halves moved by `principalShift` (pixels).
cv::Mat pixelsToSensor(const cv::Mat& points, int rows, int cols, float pixelSize,
                       const cv::Point2d& principalShift = {});

/// Returns N x 4 rows (x, y, z, 1) from the first two columns of N x >=2 points.
cv::Mat liftToImagePlane(const cv::Mat& points, float z);

/// Returns the N x 4 points (x, y, z, 1) on `camera`'s image plane (z = centre.z + focalLength) of
/// N x >=2 pixels of an image of rows x cols taken by it: pixelsToSensor about its principal point, then
/// liftToImagePlane.
cv::Mat pixelsOnImagePlane(const cv::Mat& pixels, const CameraModel& camera, int rows, int cols);

}  // namespace veldor
