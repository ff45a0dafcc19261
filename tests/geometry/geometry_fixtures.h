#pragma once
// Small builders shared by the geometry tests: cameras, poses and a scratch folder.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veldor::test {

inline cv::Mat vec3(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

/// A camera of fov 45°, lens 10 from the cornea, for an image rows x cols whose mask covers it all.
inline CameraModel makeCamera(int rows, int cols, float fovDegrees = 45.0f) {
  const cv::Mat image(rows, cols, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat mask(rows, cols, CV_8UC1, cv::Scalar(255));
  return buildCameraModel(fovDegrees, 10.0f, kPixelSize, image, mask, "test");
}

inline EyePose makePose(const cv::Mat& translation, const cv::Mat& rotation, const cv::Mat& radii,
                        const cv::Mat& ellipsoidRotation) {
  return makeEyePose(translation, rotation, radii, ellipsoidRotation, 0.0, 0.0f);
}

inline EyePose zeroPose(float radius = 12.0f) {
  return makePose(vec3(0, 0, 0), vec3(0, 0, 0), vec3(radius, radius, radius), vec3(0, 0, 0));
}

/// A fresh folder per test under the system's temporary folder, removed afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("veldor_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  void writeFile(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string readFile(const std::string& name) const {
    std::ifstream input(path(name), std::ios::binary);
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
};

}  // namespace veldor::test
