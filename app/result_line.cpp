#include "app/result_line.h"

#include "app/run_files.h"
#include "geometry/input_error.h"
#include "geometry/matrix_text.h"
#include "geometry/output_file.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace veldor {

std::string resultLine(const EyePose& pose, int testIndex) {
  std::ostringstream line;
  line << testIndex << ' ' << matrixText(pose.translation) << ' ' << matrixText(pose.rotation) << ' '
       << matrixText(pose.radii) << ' ' << matrixText(pose.ellipsoidRotation) << ' '
       << static_cast<float>(pose.score) << " 0\n";
  return line.str();
}

bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config) {
  const std::string path = resultFilePath(fileTail, config);
  // A line that cannot be appended whole is taken back out: the lines before it stay as they were.
  std::error_code error;
  const bool existed = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t earlierBytes = existed ? std::filesystem::file_size(path, error) : 0;
  std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
  if (file) file << resultLine(pose, testIndex);
  file.close();
  if (!file) return existed ? failAppendedOutput(path, earlierBytes) : failOutput(path);
  return true;
}

}  // namespace veldor
