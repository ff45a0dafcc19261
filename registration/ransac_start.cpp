/*
 * Estimates the start pose for one test image and reports it on the progress stream: a warning
 * when no start was plausible and, if progress printing is on, the pose the search begins from.
 */
#include "registration/ransac_start.h"

#include "geometry/matrix_text.h"
#include "registration/search_state.h"

#include <ostream>

namespace veldor {

StartOutcome ransacStart(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                         const RegistrationOptions& options, EyePose& pose, std::uint64_t seed) {
  const StartOutcome outcome = estimateStartPose(referenceSet, testSet, referenceCamera, options.ransac, pose, seed);
  // Off and TooFewPoints return without printing anything.
  if (outcome == StartOutcome::Off || outcome == StartOutcome::TooFewPoints) return outcome;
  std::ostream& out = progressStream(options);
  // This warning ignores printProgress; progressStream discards it when options.progress is unset.
  if (outcome == StartOutcome::NoPlausibleStart) {
    out << " --(!) RANSAC found no plausible start pose for test image " << testSet.imageNumber
        << "; the search starts from the initial eye" << std::endl;
  }
  if (options.search.printProgress) {
    out << "RANSAC:\n\tTranslation: " << matrixText(pose.translation) << "\n\tRotation: "
        << matrixText(pose.rotation) << "\n\tRadius: " << matrixText(pose.radii)
        << "\n\tEllipsoid Rotation: " << matrixText(pose.ellipsoidRotation) << "\n\n";
  }
  return outcome;
}

}  // namespace veldor
