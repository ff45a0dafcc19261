#pragma once
// The RANSAC start of one test image as a run takes it: estimated with the run's settings, printed
// and recorded in the run's "RANSAC_results.txt".

#include "io/run_config.h"
#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "imaging/image_set.h"
#include "pose/ransac_initialisation.h"

#include <cstdint>
#include <optional>

namespace veldor {

/// Returns the start estimate's settings of the run: ransacInitialization, initialEyeRadii and
/// objFuncPercentage.
RansacOptions ransacOptions(const RunConfig& config);

/// Sets the start of `pose` by estimateStartPose with the run's settings (ransacInitialization,
/// initialEyeRadii, objFuncPercentage) and `seed` (empty: the clock's milliseconds). When an estimate
/// was tried: one line says so if no start was plausible (the search then starts from the initial
/// eye), the "RANSAC:" block of the pose used is printed (unless genericFolderName) and its result line
/// with score 0 is appended to "RANSAC_results.txt". Returns false only when that line could not be
/// written (the message is printed). `testCamera` is not used. `outcome`, when given, receives how the
/// start was found.
bool ransacInitialisation(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                          const CameraModel& testCamera, const RunConfig& config, EyePose& pose,
                          std::optional<std::uint64_t> seed = std::nullopt, StartOutcome* outcome = nullptr);

}  // namespace veldor
