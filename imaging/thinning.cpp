#include "imaging/thinning.h"

#include <array>
#include <cstdint>

namespace veldor {
namespace {

using DeletionTable = std::array<std::uint8_t, 256>;

// The deletion decision of one pass for every 8-neighbourhood, bit k-2 holding pk (p2 = north, then
// clockwise to p9 = north-west).
DeletionTable buildDeletionTable(int pass) {
  DeletionTable table{};
  for (int code = 0; code < 256; ++code) {
    int p[10] = {};
    for (int k = 2; k <= 9; ++k) p[k] = (code >> (k - 2)) & 1;
    int transitions = 0;
    int setCount = 0;
    for (int k = 2; k <= 9; ++k) {
      const int next = k == 9 ? p[2] : p[k + 1];
      transitions += (p[k] == 0 && next == 1);
      setCount += p[k];
    }
    const int m1 = pass == 0 ? p[2] * p[4] * p[6] : p[2] * p[4] * p[8];
    const int m2 = pass == 0 ? p[4] * p[6] * p[8] : p[2] * p[6] * p[8];
    table[code] = transitions == 1 && setCount >= 2 && setCount <= 6 && m1 == 0 && m2 == 0;
  }
  return table;
}

}  // namespace

void thinSkeleton(cv::Mat& img) {
  CV_Assert(img.type() == CV_8UC1);
  img.convertTo(img, CV_8U, 1.0 / 255.0);
  cv::Mat previous = cv::Mat::zeros(img.size(), CV_8U);
  cv::Mat difference;
  do {
    thinningPass(img, 0);
    thinningPass(img, 1);
    cv::absdiff(img, previous, difference);
    img.copyTo(previous);
  } while (cv::countNonZero(difference) > 0);
  img.convertTo(img, CV_8U, 255.0);
}

void thinningPass(cv::Mat& img, int pass) {
  CV_Assert(img.type() == CV_8UC1 && (pass == 0 || pass == 1));
  const DeletionTable table = buildDeletionTable(pass);
  cv::Mat marker = cv::Mat::zeros(img.size(), CV_8U);
  const int rows = img.rows;
  const int cols = img.cols;
#pragma omp parallel for schedule(static)
  for (int i = 1; i < rows - 1; ++i) {
    const std::uint8_t* above = img.ptr<std::uint8_t>(i - 1);
    const std::uint8_t* here = img.ptr<std::uint8_t>(i);
    const std::uint8_t* below = img.ptr<std::uint8_t>(i + 1);
    std::uint8_t* marked = marker.ptr<std::uint8_t>(i);
    for (int j = 1; j < cols - 1; ++j) {
      if (here[j] == 0) continue;  // removing a background pixel would change nothing
      const int code = (above[j] != 0) | (above[j + 1] != 0) << 1 | (here[j + 1] != 0) << 2 |
                       (below[j + 1] != 0) << 3 | (below[j] != 0) << 4 | (below[j - 1] != 0) << 5 |
                       (here[j - 1] != 0) << 6 | (above[j - 1] != 0) << 7;
      marked[j] = table[code];
    }
  }
  img.setTo(0, marker);
}

}  // namespace veldor
