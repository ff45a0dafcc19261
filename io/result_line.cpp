/*
 * Writes and parses the one-line pose records of the result files. resultLine prints the index,
 * the four vectors through matrixText, the score and a trailing 0, and parseResultLine reverses
 * that: it turns brackets and commas into blanks and reads an index and kPoseDimensions floats.
 * readSolvedPose and readResultIndices scan a whole file with it line by line.
 */
#include "io/result_line.h"

#include "geometry/matrix_text.h"
#include "kernel/pose_dimensions.h"

#include <fstream>
#include <sstream>

namespace veldor {

std::string resultLine(const EyePose& pose, int testIndex) {
  std::ostringstream line;
  line << testIndex << ' ' << matrixText(pose.translation) << ' ' << matrixText(pose.rotation) << ' '
       << matrixText(pose.radii) << ' ' << matrixText(pose.ellipsoidRotation) << ' '
       << static_cast<float>(pose.score) << " 0\n";
  return line.str();
}

std::string unregisteredResultLine(int testIndex) {
  return std::to_string(testIndex) + " [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] nan nan\n";
}

std::optional<ResultLinePose> parseResultLine(const std::string& line) {
  // The brackets and commas of the matrix text separate numbers like blanks.
  std::string words = line;
  for (char& c : words)
    if (c == '[' || c == ']' || c == ',') c = ' ';
  std::istringstream numbers(words);
  ResultLinePose read;
  float v[kPoseDimensions];
  if (!(numbers >> read.testIndex)) return std::nullopt;
  for (float& value : v)
    if (!(numbers >> value)) return std::nullopt;
  // Slices the twelve floats in resultLine's write order: 0 is the translation, 3 the rotation, 6
  // the radii and 9 the ellipsoid rotation. The score that follows is left unread.
  auto vector3 = [&v](int k) { return cv::Mat((cv::Mat_<float>(1, 3) << v[k], v[k + 1], v[k + 2])); };
  read.pose = makeEyePose(vector3(0), vector3(3), vector3(6), vector3(9), 0.0, 0.0f);
  return read;
}

std::optional<EyePose> readSolvedPose(const std::string& resultsPath, int test) {
  std::ifstream file(resultsPath);
  if (!file) return std::nullopt;
  std::optional<EyePose> found;
  for (std::string line; std::getline(file, line);) {
    const std::optional<ResultLinePose> read = parseResultLine(line);
    // Each match overwrites the last one, so the last line for `test` wins; with no match the
    // result stays empty.
    if (read && read->testIndex == test) found = read->pose;
  }
  return found;
}

std::optional<std::vector<int>> readResultIndices(const std::string& resultsPath) {
  std::ifstream file(resultsPath);
  if (!file) return std::nullopt;
  std::vector<int> indices;
  for (std::string line; std::getline(file, line);) {
    std::istringstream words(line);
    int index = 0;
    // Only a leading integer is needed, so an unregistered image's line of nan still adds its
    // index.
    if (words >> index) indices.push_back(index);
  }
  return indices;
}

}  // namespace veldor
