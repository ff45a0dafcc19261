#include "app/distortion_file.h"

#include "geometry/output_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {

std::string distortionFilePath(const RunConfig& config) {
  return config.outputFolder + "/" + config.imageBodyName + std::to_string(config.referenceImage) +
         "_distortion.txt";
}

bool appendDistortionLine(const RunConfig& config, int testImageNumber, double k1) {
  const std::string path = distortionFilePath(config);
  std::ostringstream line;
  line << testImageNumber << " " << static_cast<float>(k1) << "\n";
  // A line that cannot be appended whole is taken back out: the lines before it stay as they were.
  std::error_code error;
  const bool existed = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t earlierBytes = existed ? std::filesystem::file_size(path, error) : 0;
  std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
  if (file) file << line.str();
  file.close();
  if (!file) return existed ? failAppendedOutput(path, earlierBytes) : failOutput(path);
  return true;
}

}  // namespace veldor
