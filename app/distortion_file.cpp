#include "app/distortion_file.h"

#include <fstream>
#include <iostream>

namespace veldor {

std::string distortionFilePath(const RunConfig& config) {
  return config.outputFolder + "/" + config.imageBodyName + std::to_string(config.referenceImage) +
         "_distortion.txt";
}

bool appendDistortionLine(const RunConfig& config, int testImageNumber, double k1) {
  const std::string path = distortionFilePath(config);
  std::ofstream out(path, std::ios::app);
  out << testImageNumber << " " << static_cast<float>(k1) << "\n";
  out.close();
  if (out) return true;
  std::cout << " --(!) Error writing " << path << std::endl;
  return false;
}

}  // namespace veldor
