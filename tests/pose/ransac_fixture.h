#pragma once
// A reference camera and correspondences seen from a test camera at a known pose: the fixture of the
// RANSAC start's tests, in pose/ (the estimate) and in app/ (the start as a run takes it).

#include "geometry/camera_model.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veldor::test {

inline cv::Mat vec(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

// A 256x256 reference camera with a centred circular field of view, and correspondences seen by a
// test camera at a known pose on an eye of radius 12.
class PoseFromMatches : public ::testing::Test {
 protected:
  void SetUp() override {
    const cv::Mat image(256, 256, CV_8UC3, cv::Scalar(40, 80, 160));
    cv::Mat mask = cv::Mat::zeros(256, 256, CV_8U);
    cv::circle(mask, {128, 128}, 110, cv::Scalar(255), cv::FILLED);
    camera_ = buildCameraModel(45.0f, 10.0f, kPixelSize, image, mask);
    registrationCase_.camera = camera_;
    registrationCase_.image = image;
    registrationCase_.pose = makeEyePose(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 0, 0);
  }

  // Reference pixels on a grid inside the field of view, their sensor points, and the pixels of the
  // same eye points in the test camera at (translation, rotation).
  void makeCorrespondences(const cv::Mat& translation, const cv::Mat& rotation) {
    cv::Mat pixels(0, 2, CV_32F);
    for (int y = 40; y <= 216; y += 22)
      for (int x = 40; x <= 216; x += 22) pixels.push_back(cv::Mat(vec(float(x), float(y), 0).colRange(0, 2)));
    const cv::Mat sensor = liftToImagePlane(pixelsToSensor(pixels, camera_.rows, camera_.cols, camera_.pixelSize),
                                            camera_.centre.at<float>(0, 2) + camera_.focalLength);
    const cv::Mat eye = intersectRaysWithEllipsoid(sensor, camera_.centre, vec(12, 12, 12), vec(0, 0, 0));
    cv::Mat position = translation + camera_.centre.reshape(1, 1);
    cv::Mat angles = rotation + camera_.rotation.reshape(1, 1);
    testPixels_ = projectToImage(eye, angles, position, camera_, camera_.rows, camera_.cols);
    registrationCase_.referenceSensorPoints = sensor;
    registrationCase_.testSensorPoints = sensor;
  }

  CameraModel camera_;
  RegistrationCase registrationCase_;
  cv::Mat testPixels_;
};

}  // namespace veldor::test
