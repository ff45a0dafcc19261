#include "app/lens_before_search.h"

#include "pose/pose_refinement.h"
#include "pose/ransac_initialisation.h"
#include "pose/stage_ranges.h"

namespace veldor {

double lensAtRansacStart(const RunConfig& config, const ObservedCorrespondences& observed,
                         const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                         const CameraModel& testCamera, std::uint64_t seed) {
  if (!config.ransacInitialization || referenceSet.pixelPoints.rows <= 3) return 0.0;
  const cv::Mat zero = cv::Mat::zeros(1, 3, CV_32F);
  RegistrationCase registrationCase = makeRegistrationCase(referenceCamera, initialEyePose(config.initialEyeRadii),
                                                           referenceSet.image, cv::Mat(), std::string());
  registrationCase.referenceSensorPoints = referenceSet.sensorPoints;
  registrationCase.testSensorPoints = testSet.sensorPoints;
  const StartEstimate estimate =
      estimatePoseFromMatches(registrationCase, testSet.pixelPoints, config.objFuncPercentage, seed);
  if (estimate.outcome != StartOutcome::Found) return 0.0;

  RefinementProblem problem;
  problem.referencePixels = observed.referencePixels;
  problem.testPixels = observed.testPixels;
  problem.referenceCamera = referenceCamera;
  problem.testCamera = testCamera;
  problem.start = makeEyePose(estimate.translation, estimate.rotation, config.initialEyeRadii, zero, 0.0, 0.0f);
  problem.box = buildStageRanges({problem.start}, config.searchSpaceRange[0]).at(0);
  const RefinementResult result = refinePose(problem);
  if (!result.solved || !(result.medianErrorAfter < result.medianErrorBefore)) return 0.0;
  return result.k1;
}

}  // namespace veldor
