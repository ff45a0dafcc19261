#pragma once
// A window of one scale-space level: the level is a rows x cols float image, of which rows
// [first, first + count) and columns [firstColumn, firstColumn + columnCount) are held (whole rows for
// the bands of an octave, small windows around single candidates).

#include <opencv2/core.hpp>

#include <cstddef>

namespace veldor {

/// Rows [first, first + count) x columns [firstColumn, firstColumn + columnCount) of a rows x cols
/// float level; `data` is the held top-left pixel, rows `stride` floats apart.
struct LevelRows {
  float* data = nullptr;
  std::ptrdiff_t stride = 0;
  int first = 0;
  int count = 0;
  int rows = 0;
  int cols = 0;
  int firstColumn = 0;
  int columnCount = 0;

  /// Returns the held part of level row y (first <= y < first + count), indexed from firstColumn.
  float* heldRow(int y) const { return data + static_cast<std::ptrdiff_t>(y - first) * stride; }
  /// Returns true when level rows top..bottom and columns left..right (inclusive) are all held.
  bool holds(int top, int bottom, int left, int right) const {
    return top >= first && bottom < first + count && left >= firstColumn && right < firstColumn + columnCount;
  }
  /// Returns the level value at row y, column x.
  float at(int y, int x) const { return heldRow(y)[x - firstColumn]; }
};

/// Returns all of a continuous CV_32F matrix as a level window.
inline LevelRows wholeLevel(cv::Mat& level) {
  CV_Assert(level.type() == CV_32F && level.isContinuous());
  return LevelRows{level.ptr<float>(), level.cols, 0, level.rows, level.rows, level.cols, 0, level.cols};
}

}  // namespace veldor
