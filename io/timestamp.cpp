/*
 * Formats a time as a local-time stamp; the no-argument form stamps the current time.
 */
#include "io/timestamp.h"

namespace veldor {

std::string makeTimestamp(std::time_t when) {
  std::tm local{};
  // A time that cannot be converted gives empty text.
  if (localtime_r(&when, &local) == nullptr) return std::string();
  char text[80];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(text, length);
}

std::string makeTimestamp() { return makeTimestamp(std::time(nullptr)); }

}  // namespace veldor
