#pragma once
// The text form of small matrices in reports and result lines: [a, b, c], rows separated by "; ".

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// Returns "[" + elements row by row + "]": elements of a row separated by ", ", rows by "; ".
/// Single-precision elements use eight significant digits in general notation (1e-07, 0.12345679).
std::string matrixText(const cv::Mat& matrix);

}  // namespace veldor
