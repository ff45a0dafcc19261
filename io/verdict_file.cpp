/*
 * Writes and reads the lines of the verdict file. verdictLine writes a NaN median as "nan" and an
 * empty reason as "-", and parseVerdictLine reads these back as NaN and empty text. Reading splits
 * each nonblank line into six blank-separated words plus the rest of the line as the reason. It
 * throws InputError naming the file and line at the first word that fails to parse.
 */
#include "io/verdict_file.h"

#include "geometry/input_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace veldor {

namespace {

// Returns whether `word` is a whole decimal integer, storing it in `value`.
bool parseInteger(const std::string& word, long& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Cleared so that ERANGE reports an overflow from this conversion only; the whole word must also
  // be consumed.
  errno = 0;
  value = std::strtol(word.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Returns whether `word` is a whole number (or "nan"), storing it in `value`.
bool parseNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return *end == '\0' && !std::isinf(value);
}

TestVerdict parseVerdictLine(const std::string& line, const std::string& where) {
  std::istringstream in(line);
  std::string index, verdict, correspondences, inliers, median, refined;
  in >> index >> verdict >> correspondences >> inliers >> median >> refined;
  TestVerdict parsed;
  long number = 0;
  if (!parseInteger(index, number)) throw InputError(where + ": '" + index + "' is not a test image index");
  parsed.testIndex = static_cast<int>(number);
  const std::optional<Verdict> word = parseVerdictName(verdict);
  if (!word) throw InputError(where + ": '" + verdict + "' is not a verdict (registered, doubtful or not-registered)");
  parsed.verdict = *word;
  if (!parseInteger(correspondences, number) || number < 0)
    throw InputError(where + ": '" + correspondences + "' is not a number of correspondences");
  parsed.evidence.correspondences = static_cast<int>(number);
  if (!parseInteger(inliers, number) || number < 0) throw InputError(where + ": '" + inliers + "' is not a number of inliers");
  parsed.evidence.inliers = static_cast<int>(number);
  if (!parseNumber(median, parsed.evidence.medianErrorPx))
    throw InputError(where + ": '" + median + "' is not a median error in pixels");
  if (refined != "0" && refined != "1") throw InputError(where + ": '" + refined + "' is not 0 or 1 (refined)");
  parsed.evidence.refined = refined == "1";
  // Skips the blanks after the refined word, then keeps the rest of the line as the reason, inner
  // blanks included.
  std::getline(in >> std::ws, parsed.reason);
  if (parsed.reason == "-") parsed.reason.clear();
  return parsed;
}

}  // namespace

std::string verdictLine(const TestVerdict& verdict) {
  std::ostringstream line;
  line << verdict.testIndex << " " << verdictName(verdict.verdict) << " " << verdict.evidence.correspondences << " "
       << verdict.evidence.inliers << " ";
  if (std::isnan(verdict.evidence.medianErrorPx)) {
    line << "nan";
  } else {
    // Printed through float with the stream's default six significant digits, e.g. 1.1234567
    // prints as 1.12346.
    line << static_cast<float>(verdict.evidence.medianErrorPx);
  }
  std::string reason = verdict.reason;
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  std::replace(reason.begin(), reason.end(), '\r', ' ');
  line << " " << (verdict.evidence.refined ? 1 : 0) << " " << (reason.empty() ? "-" : reason) << "\n";
  return line.str();
}

std::vector<TestVerdict> readVerdictFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::vector<TestVerdict> verdicts;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Strips a CRLF line end so that the reason does not keep a carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    verdicts.push_back(parseVerdictLine(line, path + " line " + std::to_string(number)));
  }
  // getline stopping at end of file does not set bad(); only a real read failure does.
  if (file.bad()) throw InputError(readErrorMessage(path));
  return verdicts;
}

}  // namespace veldor
