#pragma once
// The settings the pose search reads: how much of the correspondences the objective keeps, and
// whether a stage prints its progress.

#include <string>

namespace veldor {

/// The settings of the objective and the swarm stages.
struct SearchOptions {
  float keptFraction = 1.0f;  // fraction of the correspondences the trimmed objective keeps, in (0, 1]
  bool printProgress = true;  // print a progress block per swarm after generation 1, every 50th and the last

  /// Returns why these settings cannot be searched with (empty when they can): a kept fraction outside
  /// (0, 1] would leave nothing to score or more than there is.
  std::string validate() const;
};

}  // namespace veldor
