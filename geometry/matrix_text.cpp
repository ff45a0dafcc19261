/*
 * Formats a matrix as bracketed text, printing each element by its depth. Floats use %.8g, doubles
 * %.16g and 32-bit ints %d; other depths are converted to double first.
 */
#include "geometry/matrix_text.h"

#include <cstdio>

namespace veldor {

namespace {

std::string elementText(const cv::Mat& m, int r, int c) {
  char buffer[64];
  switch (m.depth()) {
    case CV_32F:
      std::snprintf(buffer, sizeof buffer, "%.8g", static_cast<double>(m.at<float>(r, c)));
      break;
    case CV_64F:
      std::snprintf(buffer, sizeof buffer, "%.16g", m.at<double>(r, c));
      break;
    case CV_32S:
      std::snprintf(buffer, sizeof buffer, "%d", m.at<int>(r, c));
      break;
    default: {
      cv::Mat d;
      m.convertTo(d, CV_64F);
      std::snprintf(buffer, sizeof buffer, "%.16g", d.at<double>(r, c));
    }
  }
  return buffer;
}

}  // namespace

std::string matrixText(const cv::Mat& matrix) {
  // Multi-channel matrices become one channel with the same rows, so a 1x2 three-channel matrix
  // prints as one row of six. An empty matrix prints as [].
  const cv::Mat m = matrix.channels() == 1 ? matrix : matrix.reshape(1, matrix.rows);
  std::string text = "[";
  for (int r = 0; r < m.rows; ++r) {
    if (r > 0) text += "; ";
    for (int c = 0; c < m.cols; ++c) {
      if (c > 0) text += ", ";
      text += elementText(m, r, c);
    }
  }
  return text + "]";
}

}  // namespace veldor
