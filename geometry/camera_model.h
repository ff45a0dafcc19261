#pragma once
// The fundus camera model and the record by which one registration reaches the geometry.

#include "geometry/eye_pose.h"
#include "geometry/run_config.h"

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// One pinhole camera. Lengths are in eye units (nominal eye radius 12); sensor units for the focal
/// length and pixel size. `centre` and `rotation` are 1x3 CV_32F.
struct CameraModel {
  float fovDegrees = 0.0f;
  float lensToCorneaDistance = 0.0f;
  float pixelSize = 0.001f;
  float fovRadiusOnSensor = 0.0f;
  float focalLength = 0.0f;
  cv::Mat centre;    // (0, 0, -(lensToCorneaDistance + 12)) in its reference placement
  cv::Mat rotation;  // always (0, 0, 0), degrees
  int rows = 0;
  int cols = 0;
};

/// One reference/test registration as the geometry sees it. Matrices share storage with the caller's.
struct RegistrationCase {
  EyePose pose;
  cv::Mat image;                  // CV_8UC3, BGR: the image of `camera`
  cv::Mat mask;                   // CV_8UC1 field-of-view mask, may be empty
  cv::Mat referenceSensorPoints;  // N x 4 CV_32F, lifted to the image plane
  cv::Mat testSensorPoints;       // N x 4 CV_32F
  CameraModel camera;
  OutputOptions outputOptions;
  RunConfig config;
  std::string outputFolder;
  std::string caseName;
};

}  // namespace veldor
