#pragma once
// Inputs of a small registration run: generated fundus-like images (256 x 256, a disc on black) and
// point-pair files made from known poses through the eye model.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "imaging/image_loading.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace veldor::testing {

constexpr int kRunImageSize = 256;

inline cv::Mat vector3(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

/// Returns the pose of test image n: a small shift and turn that grows with n, on the nominal eye.
inline EyePose shiftedPose(int n) {
  return makeEyePose(vector3(0.05f * n, -0.03f * n, 0.02f), vector3(0.4f * n, -0.3f * n, 0.2f), vector3(12, 12, 12),
                     vector3(0, 0, 0), 0, 0);
}

/// Returns image n: an orange disc on black whose green grows with n.
inline cv::Mat fundusImage(int n) {
  const int size = kRunImageSize;
  cv::Mat image = cv::Mat::zeros(size, size, CV_8UC3);
  cv::circle(image, {size / 2, size / 2}, 110, cv::Scalar(40, 120 + 10 * n, 200), cv::FILLED);
  return image;
}

/// Writes reference pixels on a 9 x 9 grid and the pixels of the same eye points seen by the test
/// camera at `pose` (camera: the reference camera of a fundusImage) as a point-pair file.
inline void writeTruePairs(const std::string& path, const EyePose& pose, const CameraModel& camera) {
  const int size = kRunImageSize;
  cv::Mat pixels(0, 2, CV_32F);
  for (int y = 60; y <= 196; y += 17)
    for (int x = 60; x <= 196; x += 17) pixels.push_back(cv::Mat(vector3(float(x), float(y), 0).colRange(0, 2)));
  const cv::Mat sensor = liftToImagePlane(pixelsToSensor(pixels, size, size, kPixelSize),
                                          camera.centre.at<float>(0, 2) + camera.focalLength);
  const cv::Mat eye = intersectRaysWithEllipsoid(sensor, camera.centre, pose.radii, pose.ellipsoidRotation);
  const cv::Mat test = projectToImage(eye, pose.rotation + camera.rotation.reshape(1, 1),
                                      pose.translation + camera.centre.reshape(1, 1), camera, size, size);
  std::FILE* file = std::fopen(path.c_str(), "w");
  for (int i = 0; i < pixels.rows; ++i) {
    std::fprintf(file, "%.4f %.4f %.4f %.4f\n", pixels.at<float>(i, 0), pixels.at<float>(i, 1), test.at<float>(i, 0),
                 test.at<float>(i, 1));
  }
  std::fclose(file);
}

/// Writes img0.png .. img<last>.png and pts_img0_<n>.txt for n = 1 .. last into `folder`, and returns
/// the reference camera of img0 (45 degrees, lens distance 10).
inline CameraModel writeRunInputs(const std::filesystem::path& folder, int last) {
  for (int n = 0; n <= last; ++n) cv::imwrite((folder / ("img" + std::to_string(n) + ".png")).string(), fundusImage(n));
  const cv::Mat image = cv::imread((folder / "img0.png").string());
  const CameraModel camera = buildCameraModel(45.0f, 10.0f, kPixelSize, image, buildDefaultMask(image));
  for (int n = 1; n <= last; ++n) {
    writeTruePairs((folder / ("pts_img0_" + std::to_string(n) + ".txt")).string(), shiftedPose(n), camera);
  }
  return camera;
}

}  // namespace veldor::testing
