#include "app/run_options.h"

namespace veldor {

SearchOptions searchOptions(const RunConfig& config) {
  SearchOptions options;
  options.keptFraction = config.objFuncPercentage;
  options.printProgress = !config.genericFolderName;
  return options;
}

}  // namespace veldor
