/*
 * Maps the run's settings onto the RANSAC start estimate, runs it for one test image and reports
 * the pose it leaves, printed and appended as a result line.
 */
#include "app/ransac_start.h"

#include "app/run_lines.h"
#include "app/run_seeds.h"
#include "geometry/matrix_text.h"
#include "pose/ransac_initialisation.h"

#include <iostream>

namespace veldor {

RansacOptions ransacOptions(const RunConfig& config) {
  RansacOptions options;
  options.enabled = config.ransacInitialization;
  options.initialEyeRadii = config.initialEyeRadii;
  options.keptFraction = config.objFuncPercentage;
  return options;
}

bool ransacInitialisation(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                          const CameraModel& /*testCamera*/, const RunConfig& config, EyePose& pose,
                          std::optional<std::uint64_t> seed, StartOutcome* found) {
  // Without a given seed, the clock supplies one, so such runs differ from one another.
  const StartOutcome outcome = estimateStartPose(referenceSet, testSet, referenceCamera, ransacOptions(config), pose,
                                                 seed ? *seed : ransacClockSeed());
  if (found != nullptr) *found = outcome;
  // When no estimate was tried, nothing is printed or written and this counts as success.
  if (outcome == StartOutcome::Off || outcome == StartOutcome::TooFewPoints) return true;
  // No return here: the pose as estimateStartPose left it is still printed and recorded.
  if (outcome == StartOutcome::NoPlausibleStart) {
    std::cout << " --(!) RANSAC found no plausible start pose for test image " << testSet.imageNumber
              << "; the search starts from the initial eye" << std::endl;
  }
  if (!config.genericFolderName) {
    std::cout << "RANSAC:\n\tTranslation: " << matrixText(pose.translation) << "\n\tRotation: "
              << matrixText(pose.rotation) << "\n\tRadius: " << matrixText(pose.radii)
              << "\n\tEllipsoid Rotation: " << matrixText(pose.ellipsoidRotation) << "\n\n";
  }
  // The recorded line gets score 0 and error 0, while the caller's pose keeps its own values.
  EyePose written = pose;
  written.score = 0.0;
  written.error = 0.0f;
  return appendResultLine("RANSAC_results.txt", written, testSet.imageNumber, config);
}

}  // namespace veldor
