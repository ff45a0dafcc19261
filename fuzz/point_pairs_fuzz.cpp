// libFuzzer target: any byte sequence given as a correspondence file either yields two equally long
// N x 2 lists or is refused with an InputError; nothing else may happen.

#include "geometry/input_error.h"
#include "geometry/point_files.h"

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
  } catch (const veldor::InputError&) {
    // A refusal with a message is a valid outcome.
  }
  return 0;
}
