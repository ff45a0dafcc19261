#include "pose/search_options.h"

namespace veldor {

std::string SearchOptions::validate() const {
  // NaN fails the comparison.
  if (!(keptFraction > 0.0f && keptFraction <= 1.0f)) return "it must lie above 0 and at most 1";
  return "";
}

}  // namespace veldor
