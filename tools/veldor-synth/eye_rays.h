#pragma once
// The synthetic cameras and eye, built and used exactly as veldor models them: rays from a camera's
// pixels onto the eye ellipsoid, and eye points projected into a camera.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "tools/veldor-synth/synth_options.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace veldor::tools {

/// Returns the circular field-of-view mask of a size x size image: 255 within size/2 - 2 pixels of the
/// principal point (size/2, size/2), 0 elsewhere.
inline cv::Mat circularFieldOfViewMask(int size) {
  cv::Mat mask(size, size, CV_8UC1, cv::Scalar(0));
  const double centre = static_cast<double>(size / 2);
  const double radius = size / 2.0 - 2.0;
  for (int y = 0; y < size; ++y) {
    uchar* row = mask.ptr<uchar>(y);
    for (int x = 0; x < size; ++x) {
      const double dx = x - centre, dy = y - centre;
      if (dx * dx + dy * dy <= radius * radius) row[x] = 255;
    }
  }
  return mask;
}

/// Returns the radius (pixels) of circularFieldOfViewMask(size).
inline double fieldOfViewRadius(int size) { return size / 2.0 - 2.0; }

/// Returns the camera veldor builds for an image of the data set (both cameras are alike).
inline CameraModel synthCamera(const SynthOptions& options, const cv::Mat& mask) {
  return buildCameraModel(static_cast<float>(options.fovDegrees), static_cast<float>(options.lensToCorneaDistance),
                          kPixelSize, mask, mask, "synthetic");
}

/// Returns the EyePose of a test camera pose on the data set's eye; the reference camera is the zero pose.
inline EyePose synthPose(const CameraPose& camera, const EyeShape& eye) {
  const cv::Mat translation = (cv::Mat_<float>(1, 3) << float(camera[0]), float(camera[1]), float(camera[2]));
  const cv::Mat rotation = (cv::Mat_<float>(1, 3) << float(camera[3]), float(camera[4]), float(camera[5]));
  const cv::Mat radii = (cv::Mat_<float>(1, 3) << float(eye[0]), float(eye[1]), float(eye[2]));
  const cv::Mat eyeRotation = (cv::Mat_<float>(1, 3) << float(eye[3]), float(eye[4]), float(eye[5]));
  return makeEyePose(translation, rotation, radii, eyeRotation, 0.0, 0.0f);
}

/// Returns N x 4 world points where the rays of the N x 2 `pixels` of `camera`, standing at `pose`,
/// meet the far wall of the pose's eye (NaN for a miss). The zero pose is the reference camera.
inline cv::Mat castPixelsToEye(const cv::Mat& pixels, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat sensor = pixelsToSensor(pixels, camera.rows, camera.cols, camera.pixelSize);
  const cv::Mat onPlane = liftToImagePlane(sensor, camera.centre.at<float>(2) + camera.focalLength);
  // Points given in the reference placement's frame move to the posed camera: X = Rᵀ·(p + t).
  const cv::Mat worldFromCamera = invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
  const cv::Mat centre = (cv::Mat_<float>(4, 1) << camera.centre.at<float>(0), camera.centre.at<float>(1),
                          camera.centre.at<float>(2), 1.0f);
  const cv::Mat movedCentre = worldFromCamera * centre;
  const cv::Mat origin = movedCentre.rowRange(0, 3);
  cv::Mat rays;
  cv::gemm(onPlane, worldFromCamera, 1.0, cv::noArray(), 0.0, rays, cv::GEMM_2_T);
  return intersectRaysWithEllipsoid(rays, origin, pose.radii, pose.ellipsoidRotation);
}

/// Returns N x 2 pixels of N x 4 world points seen by `camera` standing at `pose`
/// (r = pose.rotation + camera.rotation, T = pose.translation + camera.centre).
inline cv::Mat projectEyePoints(const cv::Mat& eyePoints, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat angles = pose.rotation + camera.rotation;
  const cv::Mat translation = pose.translation + camera.centre;
  const cv::Mat uv = projectToImage(eyePoints, angles, translation, camera, camera.rows, camera.cols);
  return uv.colRange(0, 2).clone();
}

/// Returns the N x 2 CV_32F pixel list (x, y) of every mask pixel equal to 255, row by row.
inline cv::Mat maskPixels(const cv::Mat& mask) {
  std::vector<cv::Point> points;
  cv::findNonZero(mask == 255, points);
  cv::Mat pixels(static_cast<int>(points.size()), 2, CV_32F);
  for (int i = 0; i < pixels.rows; ++i) {
    pixels.at<float>(i, 0) = static_cast<float>(points[i].x);
    pixels.at<float>(i, 1) = static_cast<float>(points[i].y);
  }
  return pixels;
}

}  // namespace veldor::tools
