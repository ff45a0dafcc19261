#pragma once
// Small helpers of the tests that read what a run wrote.

#include <opencv2/core.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veldor::test {

/// Returns the 1x3 CV_32F vector (x, y, z).
inline cv::Mat vec(float x, float y, float z) { return (cv::Mat_<float>(1, 3) << x, y, z); }

/// Returns the whole text of the file at `path` ("" when it cannot be read).
inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace veldor::test
