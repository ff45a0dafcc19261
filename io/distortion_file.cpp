/*
 * Formats and parses the one-line-per-test-image distortion records: distortionLine writes one
 * line, and readDistortionLine scans a whole file for the line of one index.
 */
#include "io/distortion_file.h"

#include <fstream>
#include <sstream>
#include <string>

namespace veldor {

std::string distortionLine(int testImageNumber, const PairLenses& lens) {
  std::ostringstream line;
  line << testImageNumber << " " << static_cast<float>(lens.reference.k1) << " " << static_cast<float>(lens.reference.k2);
  if (!lens.shared()) line << " " << static_cast<float>(lens.test.k1) << " " << static_cast<float>(lens.test.k2);
  line << "\n";
  return line.str();
}

PairLenses readDistortionLine(const std::string& distortionPath, int test) {
  std::ifstream file(distortionPath);
  PairLenses lens;
  for (std::string text; std::getline(file, text);) {
    std::istringstream line(text);
    int index = 0;
    Lens reference;
    // A line whose index or first coefficient does not parse, or whose index differs, is skipped;
    // every later match overwrites `lens`, so the last line of that index wins.
    if (!(line >> index >> reference.k1) || index != test) continue;
    if (!(line >> reference.k2)) reference.k2 = 0.0;
    Lens own;
    // The test camera gets its own lens only when both of its coefficients parse; otherwise both
    // cameras share the reference lens.
    lens = line >> own.k1 >> own.k2 ? PairLenses(reference, own) : PairLenses(reference);
  }
  return lens;
}

}  // namespace veldor
