// libFuzzer target: any byte sequence given as a correspondence file either yields two equally long
// N x 2 lists of finite numbers, one row per line that holds anything, or is refused with an InputError;
// nothing else may happen.

#include "geometry/input_error.h"
#include "io/point_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const veldor::PointPairs pairs = veldor::readPointPairs(input, "fuzz input");
    if (pairs.first.rows != pairs.second.rows || pairs.first.cols != 2 || pairs.second.cols != 2 ||
        pairs.first.type() != CV_32F || pairs.second.type() != CV_32F) {
      std::abort();
    }
    // Every value read is a finite number: NaN, infinity and words never pass as coordinates.
    if (pairs.first.rows > 0 && (!cv::checkRange(pairs.first) || !cv::checkRange(pairs.second))) std::abort();
    // One correspondence per line that is not blank: nothing spread over lines or packed into one.
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    int filled = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find_first_not_of(" \t\n\v\f\r") != std::string::npos) ++filled;
    }
    if (filled != pairs.first.rows) std::abort();
  } catch (const veldor::InputError&) {
    // A refusal with a message is a valid outcome.
  }
  return 0;
}
