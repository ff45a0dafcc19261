#include "app/swarm_refinement.h"

#include "pose/pose_refinement.h"
#include "pose/start_plausibility.h"

#include <cstdio>
#include <ostream>

namespace veldor {

namespace {

constexpr int kFewCorrespondences = 40;  // fewer: the kept solution's refinement tries more valley starts

std::string pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

double solutionScore(const RunConfig& config, const EyePose& pose, const CameraModel& testCamera,
                     const ImageSet& referenceSet, const ImageSet& testSet) {
  RegistrationCase atPose;
  atPose.pose = pose;
  atPose.camera = testCamera;
  atPose.referenceSensorPoints = referenceSet.sensorPoints;
  atPose.testSensorPoints = testSet.sensorPoints;
  return meanKeptDistance(atPose, config.objFuncPercentage);
}

RefinedSolution refineSwarmPose(const RunConfig& config, const ObservedCorrespondences& observed,
                                const ImageSet& referenceSet, const ImageSet& testSet,
                                const CameraModel& referenceCamera, const CameraModel& testCamera,
                                const EyePose& swarmPose, const PoseBox& box, double startK1,
                                const std::string& swarmLabel, std::ostream& out, bool severalStarts) {
  RefinementProblem problem;
  problem.referencePixels = observed.referencePixels;
  problem.testPixels = observed.testPixels;
  problem.referenceCamera = referenceCamera;
  problem.testCamera = testCamera;
  problem.start = swarmPose;
  problem.box = box;
  problem.k1 = config.hasLensDistortion ? config.lensDistortion : startK1;
  problem.estimateDistortion = !config.hasLensDistortion;
  // Few correspondences leave the valley long and flat, and each start costs little: more are tried.
  const std::vector<float> valleySteps =
      observed.referencePixels.rows <= kFewCorrespondences ? std::vector<float>{0.25f, 0.5f, 1.0f, 2.0f, 3.0f}
                                                           : std::vector<float>{3.0f};
  const RefinementResult result =
      severalStarts ? refinePoseFromSeveralStarts(problem, valleySteps) : refinePose(problem);

  RefinedSolution solution;
  solution.pose = result.pose;
  solution.k1 = result.k1;
  solution.medianErrorBefore = result.medianErrorBefore;
  solution.medianErrorAfter = result.medianErrorAfter;
  solution.solved = result.solved;
  if (result.solved) {
    // The score keeps its meaning: the mean kept distance of the search's own correspondences.
    solution.pose.score = solutionScore(config, solution.pose, testCamera, referenceSet, testSet);
  }

  out << "Refinement image " << testSet.imageNumber << ": " << swarmLabel;
  if (result.solved) {
    out << " - median reprojection error " << pixels(result.medianErrorBefore) << " -> "
        << pixels(result.medianErrorAfter) << " px over " << result.usedCorrespondences
        << " correspondences, lens k1 " << result.k1 << "\n";
  } else {
    out << " - not refined: " << result.usedCorrespondences
        << " correspondences reach the eye at the search's pose, the search's pose is kept\n";
  }
  return solution;
}

}  // namespace veldor
