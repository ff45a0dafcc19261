#include "app/result_line.h"

#include "app/run_files.h"
#include "geometry/input_error.h"
#include "geometry/matrix_text.h"
#include "geometry/output_file.h"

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

bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config) {
  // A line that cannot be appended whole is taken back out: the lines before it stay as they were.
  return appendWhole(resultFilePath(fileTail, config), resultLine(pose, testIndex));
}

}  // namespace veldor
