/*
 * Reads and writes plain-text point files. readPointPairs checks every line strictly, then fills
 * two N×2 float matrices. The writers print space-separated values per line and end through
 * failOutput or finishOutput, so every failure is printed and counted. readPoints2D is lenient by
 * contrast: it stops quietly at the first value that is not a number. copyFile streams bytes in 64
 * KiB blocks.
 */
#include "io/point_files.h"

#include "geometry/input_error.h"
#include "geometry/input_file.h"
#include "io/output_file.h"
#include "geometry/vector3.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace veldor {

PointPairs readPointPairs(const std::string& path) {
  // Told before opening: a named pipe would wait for a writer.
  const std::string problem = inputFileProblem(path);
  if (!problem.empty()) throw InputError(readErrorMessage(path) + ": " + problem);
  std::ifstream input(path);
  if (!input.is_open()) throw InputError(readErrorMessage(path));
  return readPointPairs(input, path);
}

PointPairs readPointPairs(std::istream& input, const std::string& nameForMessages) {
  // One correspondence per line, x1 y1 x2 y2; blank lines are skipped. Anything else (a header, a word,
  // a fifth number, a correspondence spread over two lines) is refused with its line: read as zeros or
  // shifted by a value, it would register the images to made-up points.
  std::vector<float> values;
  std::string line;
  for (int number = 1; std::getline(input, line); ++number) {
    // Line numbers start at 1 and count blank lines too, so they match an editor's.
    const std::string where = readErrorMessage(nameForMessages) + ": line " + std::to_string(number);
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string token; words >> token;) tokens.push_back(token);
    if (tokens.empty()) continue;
    for (const std::string& token : tokens) {
      char* end = nullptr;
      const double value = std::strtod(token.c_str(), &end);
      // end == start means no number at all ("x1"); end before the token's end means trailing
      // characters ("3,5"). strtod also accepts "nan" and "inf", which are refused below.
      if (end == token.c_str() || end != token.c_str() + token.size()) {
        // The header hint is given only when no correspondence has been read yet, i.e. on the
        // first data line.
        throw InputError(where + " holds '" + token + "', not a number" +
                         (values.empty() ? ": a point file has no header line (x1 y1 x2 y2 per line, numbers only)"
                                         : " (x1 y1 x2 y2 per line, numbers only)"));
      }
      if (std::isnan(value)) throw InputError(where + " holds " + token + ": a coordinate must be a finite number");
      // A double such as 1e39 is finite but becomes infinite as float, so it is refused here.
      if (!std::isfinite(static_cast<float>(value))) {
        throw InputError(where + " holds " + token + ": a coordinate must be a finite number within ±3.4e38");
      }
    }
    // The count is checked after every token is validated, so a line of three tokens holding a
    // word reports the word first.
    if (tokens.size() != 4) {
      throw InputError(where + " holds " + std::to_string(tokens.size()) + " number" + (tokens.size() == 1 ? "" : "s") +
                       ", not 4 (x1 y1 x2 y2: one correspondence per line)");
    }
    // Tokens are parsed again, as double, then narrowed to float, matching the checks above.
    for (const std::string& token : tokens) values.push_back(static_cast<float>(std::strtod(token.c_str(), nullptr)));
  }
  if (input.bad()) throw InputError(readErrorMessage(nameForMessages));
  // Each accepted line adds exactly four values, so the division is exact; an input with no data
  // lines gives two 0×2 matrices.
  const int count = static_cast<int>(values.size() / 4);
  PointPairs pairs{cv::Mat(count, 2, CV_32F), cv::Mat(count, 2, CV_32F)};
  for (int i = 0; i < count; ++i) {
    pairs.first.at<float>(i, 0) = values[4 * i];
    pairs.first.at<float>(i, 1) = values[4 * i + 1];
    pairs.second.at<float>(i, 0) = values[4 * i + 2];
    pairs.second.at<float>(i, 1) = values[4 * i + 3];
  }
  return pairs;
}

namespace {

// The two writers the point list formats keep from the original: "File Not Opened" first, then the
// file named.
bool reportNotOpened(const std::string& path) {
  std::cout << "File Not Opened" << std::endl;
  return failOutput(path);
}

}  // namespace

bool writePointPairs(const std::vector<cv::Point2f>& first, const std::vector<cv::Point2f>& second,
                     const std::string& path) {
  // Entries of `second` beyond the length of `first` are ignored; a shorter `second` throws
  // out_of_range, not InputError.
  if (second.size() < first.size()) {
    throw std::out_of_range("writePointPairs: the second list is shorter than the first");
  }
  std::ofstream output(path);
  if (!output.is_open()) return failOutput(path);
  for (size_t i = 0; i < first.size(); ++i) {
    // One pair per line, then a blank line after the last; std::endl flushes each line.
    output << first[i].x << " " << first[i].y << " " << second[i].x << " " << second[i].y << std::endl;
  }
  output << std::endl;
  return finishOutput(output, path);
}

bool writePoints2D(const cv::Mat& points, const std::string& path) {
  const cv::Mat p = asFloatPoints(points);
  // Only the first two columns of each row are written; an empty matrix writes just the final
  // blank line.
  CV_Assert(p.empty() || p.cols >= 2);
  std::ofstream output(path);
  if (!output.is_open()) return failOutput(path);
  for (int i = 0; i < p.rows; ++i) {
    const float* row = p.ptr<float>(i);
    output << row[0] << " " << row[1] << std::endl;
  }
  output << std::endl;
  return finishOutput(output, path);
}

cv::Mat readPoints2D(const std::string& path) {
  std::ifstream in(path);
  // A missing file gives a 0×2 matrix, and reading stops at the first value that is not a number,
  // without an error.
  cv::Mat points(0, 2, CV_32F);
  float x = 0.0f, y = 0.0f;
  while (in >> x >> y) points.push_back(cv::Mat((cv::Mat_<float>(1, 2) << x, y)));
  return points;
}

bool writePointList(const cv::Mat& points, int k, const std::string& path, const cv::Mat& colours,
                    const cv::Mat& mask) {
  const cv::Mat p = asFloatPoints(points);
  // Each row writes its first k columns, so k must be at least 2 and no more than the column
  // count.
  CV_Assert(p.empty() || (k >= 2 && p.cols >= k));
  const bool maskInUse = !mask.empty();
  CV_Assert(!maskInUse || (mask.depth() == CV_8U && mask.total() >= static_cast<size_t>(p.rows)));
  CV_Assert(colours.empty() || (colours.type() == CV_8UC3 && colours.total() >= static_cast<size_t>(p.rows)));
  // Non-continuous masks and colours are cloned so that ptr(0)[i] reaches the i-th element across
  // the whole matrix.
  const cv::Mat maskBytes = maskInUse && !mask.isContinuous() ? mask.clone() : mask;
  const cv::Mat colourBytes = !colours.empty() && !colours.isContinuous() ? colours.clone() : colours;

  std::ofstream output(path);
  if (!output.is_open()) return reportNotOpened(path);
  for (int i = 0; i < p.rows; ++i) {
    const float* row = p.ptr<float>(i);
    // Rows with a NaN y are skipped, and with a mask only rows whose mask byte is 255 are written.
    if (std::isnan(row[1])) continue;
    if (maskInUse && maskBytes.ptr<uchar>(0)[i] != 255) continue;
    for (int c = 0; c < k; ++c) output << row[c] << " ";
    if (!colourBytes.empty()) {
      const uchar* bgr = colourBytes.ptr<uchar>(0) + 3 * static_cast<size_t>(i);
      // Colours are stored BGR and written as R G B after the k coordinates.
      output << static_cast<int>(bgr[2]) << " " << static_cast<int>(bgr[1]) << " " << static_cast<int>(bgr[0]);
    }
    output << std::endl;
  }
  return finishOutput(output, path);
}

bool writeTextFile(const std::string& text, const std::string& path) {
  std::ofstream output(path);
  if (!output.is_open()) return reportNotOpened(path);
  // A line end follows the text, so the file always ends with one.
  output << text << std::endl;
  return finishOutput(output, path);
}

bool copyFile(const std::string& source, const std::string& destination) {
  std::ifstream input(source, std::ios::binary);
  if (!input.is_open()) {
    std::cout << readErrorMessage(source) << std::endl;
    return false;
  }
  std::ofstream output(destination, std::ios::binary);
  if (!output.is_open()) return failOutput(destination);
  char buffer[1 << 16];
  // The last partial block makes read fail, but gcount() is still positive, so it is written; the
  // loop ends when nothing was read or a write failed.
  while (input.read(buffer, sizeof buffer) || input.gcount() > 0) {
    output.write(buffer, input.gcount());
    if (!output) break;
  }
  // On a read error the partial destination is removed and counted through failOutput.
  if (input.bad()) {
    std::cout << readErrorMessage(source) << std::endl;
    output.close();
    return failOutput(destination);
  }
  return finishOutput(output, destination);
}

}  // namespace veldor
