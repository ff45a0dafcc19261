#pragma once
// Text files of points: correspondence files, 2D point lists, point lists with colour, and two
// whole-file helpers used by the result writer.

#include <opencv2/core.hpp>

#include <istream>
#include <string>
#include <vector>

namespace veldor {

/// Two parallel N x 2 CV_32F lists: row i of `first` corresponds to row i of `second`.
struct PointPairs {
  cv::Mat first;
  cv::Mat second;
};

/// Returns the correspondences of a file of lines "x1 y1 x2 y2" (pixels, whitespace-separated; blank
/// lines are skipped). Throws InputError(readErrorMessage(path)) when the file cannot be read, and
/// InputError naming the file and line when a line holds a word (a header too), NaN, an infinite number
/// or a number beyond the float range, or other than four numbers.
PointPairs readPointPairs(const std::string& path);

/// As above, from a stream; `nameForMessages` names the source in error messages.
PointPairs readPointPairs(std::istream& input, const std::string& nameForMessages);

// Every writer below writes its file completely or not at all: a file that cannot be written to the
// end is removed, named with writeErrorMessage(path) and counted (see output_file.h).

/// Writes one line "x1 y1 x2 y2" per pair of `first` (and the same index of `second`), then an empty
/// line. Returns false after printing writeErrorMessage(path) when the file cannot be written.
/// Throws std::out_of_range when `second` is shorter than `first`.
bool writePointPairs(const std::vector<cv::Point2f>& first, const std::vector<cv::Point2f>& second,
                     const std::string& path);

/// Writes "x y" for columns 0 and 1 of every row (NaN as the stream writes it), then an empty line.
/// Returns false after printing writeErrorMessage(path) when the file cannot be written.
bool writePoints2D(const cv::Mat& points, const std::string& path);

/// Returns the points of an "x y" file as writePoints2D writes them, N x 2 CV_32F (pixels), read up to
/// the first line that is not a pair of numbers; empty when the file cannot be read.
cv::Mat readPoints2D(const std::string& path);

/// Writes columns 0..k-1 of every row, each followed by a space, then "red green blue" when `colours`
/// (N x 1 CV_8UC3, BGR) is not empty. Rows whose column 1 is NaN, and rows whose byte in a non-empty
/// `mask` is not 255, are skipped. Returns false after printing "File Not Opened" and then
/// writeErrorMessage(path) when the file cannot be opened, or writeErrorMessage(path) when writing fails.
bool writePointList(const cv::Mat& points, int k, const std::string& path, const cv::Mat& colours,
                    const cv::Mat& mask);

/// Writes `text` and a newline. Returns false after printing "File Not Opened" and then
/// writeErrorMessage(path) when the file cannot be opened, or writeErrorMessage(path) when writing fails.
bool writeTextFile(const std::string& text, const std::string& path);

/// Copies `source` to `destination` byte for byte. Returns false after printing readErrorMessage or
/// writeErrorMessage for the file that failed (a copy cut short by a read error is removed as well).
bool copyFile(const std::string& source, const std::string& destination);

}  // namespace veldor
