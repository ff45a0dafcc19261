#include "app/distortion_file.h"

#include "app/run_files.h"
#include "geometry/output_file.h"

#include <sstream>

namespace veldor {

bool appendDistortionLine(const RunConfig& config, int testImageNumber, double k1) {
  std::ostringstream line;
  line << testImageNumber << " " << static_cast<float>(k1) << "\n";
  // A line that cannot be appended whole is taken back out: the lines before it stay as they were.
  return appendWhole(distortionFilePath(config), line.str());
}

}  // namespace veldor
