/*
 * Formats a solved eye pose as one space-separated text line and appends it to a
 * per-reference-image result file under the configured output folder.
 */
#include "geometry/result_line.h"

#include "geometry/input_error.h"
#include "geometry/matrix_text.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace veldor {

std::string resultLine(const EyePose& pose, int testIndex) {
  std::ostringstream line;
  // Order: test index, translation, rotation, radii, ellipsoid rotation, score narrowed to float,
  // then a literal 0.
  line << testIndex << ' ' << matrixText(pose.translation) << ' ' << matrixText(pose.rotation) << ' '
       << matrixText(pose.radii) << ' ' << matrixText(pose.ellipsoidRotation) << ' '
       << static_cast<float>(pose.score) << " 0\n";
  return line.str();
}

std::string resultFilePath(const std::string& fileTail, const RunConfig& config) {
  // Folder "out", body "img", reference 3 and tail "fit.txt" give "out/img3_fit.txt".
  return config.outputFolder + "/" + config.imageBodyName + std::to_string(config.referenceImage) + "_" +
         fileTail;
}

bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config) {
  const std::string path = resultFilePath(fileTail, config);
  // Append mode keeps earlier lines; binary mode writes "\n" untranslated.
  std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
  if (file) {
    file << resultLine(pose, testIndex);
    file.flush();
  }
  // Tested after the flush, so a failed open or a failed write both print the message and return
  // false.
  if (!file) {
    std::cout << writeErrorMessage(path) << std::endl;
    return false;
  }
  return true;
}

}  // namespace veldor
