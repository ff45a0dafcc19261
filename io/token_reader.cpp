#include "io/token_reader.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace veldor {

namespace {

// The float a round-to-nearest conversion gives for a double, without the undefined behaviour of
// converting a value outside the float range.
float narrowToFloat(double value) {
  if (std::isnan(value) || std::fabs(value) <= static_cast<double>(FLT_MAX)) {
    return static_cast<float>(value);
  }
  // Half a unit in the last place above FLT_MAX still rounds down to FLT_MAX.
  const double overflowThreshold = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const float magnitude = std::fabs(value) < overflowThreshold ? FLT_MAX : HUGE_VALF;
  return value < 0 ? -magnitude : magnitude;
}

}  // namespace

int parseInteger(const std::string& token) {
  const long long value = std::strtoll(token.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

float parseReal(const std::string& token) {
  return narrowToFloat(std::strtod(token.c_str(), nullptr));
}

std::optional<long long> leadingInteger(const std::string& token) {
  char* end = nullptr;
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str()) return std::nullopt;
  return value;
}

std::optional<double> leadingReal(const std::string& token) {
  char* end = nullptr;
  const double value = std::strtod(token.c_str(), &end);
  if (end == token.c_str()) return std::nullopt;
  return value;
}

bool parseSwitch(const std::string& token) { return parseInteger(token) == 1; }

std::string parseText(const std::string& token) {
  std::string text = token;
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

}  // namespace veldor
