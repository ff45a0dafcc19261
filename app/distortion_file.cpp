#include "app/distortion_file.h"

#include "app/run_files.h"
#include "geometry/output_file.h"

#include <fstream>
#include <sstream>
#include <string>

namespace veldor {

bool appendDistortionLine(const RunConfig& config, int testImageNumber, const Lens& lens) {
  std::ostringstream line;
  line << testImageNumber << " " << static_cast<float>(lens.k1) << " " << static_cast<float>(lens.k2) << "\n";
  // A line that cannot be appended whole is taken back out: the lines before it stay as they were.
  return appendWhole(distortionFilePath(config), line.str());
}

Lens readDistortionLine(const std::string& distortionPath, int test) {
  std::ifstream file(distortionPath);
  Lens lens;
  for (std::string text; std::getline(file, text);) {
    std::istringstream line(text);
    int index = 0;
    Lens read;
    if (!(line >> index >> read.k1) || index != test) continue;
    if (!(line >> read.k2)) read.k2 = 0.0;
    lens = read;
  }
  return lens;
}

}  // namespace veldor
