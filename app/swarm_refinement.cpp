#include "app/swarm_refinement.h"

#include "app/lens_text.h"
#include "pose/pose_refinement.h"
#include "pose/stage_ranges.h"
#include "pose/start_plausibility.h"

#include <cstdio>
#include <ostream>

namespace veldor {

namespace {

constexpr int kFewCorrespondences = 40;  // fewer: the kept solution's refinement tries more valley starts
constexpr double kInlierScales = 3.0;    // a correspondence within this many loss scales agrees

// Returns starts with the camera of `found` and the initial eye: straight, and turned by ± the first
// stage's half-width about each axis the search may turn the eye about.
std::vector<EyePose> initialEyeStarts(const RunConfig& config, const EyePose& found) {
  PoseParameters straight = poseParameters(found);
  for (int axis = 0; axis < 3; ++axis) {
    straight[6 + axis] = config.initialEyeRadii.at<float>(axis);
    straight[9 + axis] = 0.0f;
  }
  std::vector<EyePose> starts{poseFromParameters(straight, found.score, found.error)};
  for (int axis = 0; axis < 3; ++axis) {
    const float halfWidth = config.searchSpaceRange[0][9 + axis].upperBound;
    if (!(halfWidth > 0.0f)) continue;
    for (float sign : {-1.0f, 1.0f}) {
      PoseParameters turned = straight;
      turned[9 + axis] = sign * halfWidth;
      starts.push_back(poseFromParameters(turned, found.score, found.error));
    }
  }
  return starts;
}

// Returns the prior of the initial eye: its radii and no rotation, each spread by the first stage's
// half-width (the weight is left to the refinement).
EyePrior initialEyePrior(const RunConfig& config) {
  EyePrior prior;
  for (int i = 0; i < 6; ++i) {
    prior.centre[i] = i < 3 ? config.initialEyeRadii.at<float>(i) : 0.0;
    prior.spread[i] = config.searchSpaceRange[0][6 + i].upperBound;
  }
  return prior;
}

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

RefinementProblem refinementProblem(const RunConfig& config, const ObservedCorrespondences& observed,
                                    const CameraModel& referenceCamera, const CameraModel& testCamera,
                                    const EyePose& start, const PoseBox& box, const PairLenses& startLens) {
  RefinementProblem problem;
  problem.referencePixels = observed.referencePixels;
  problem.testPixels = observed.testPixels;
  problem.referenceCamera = referenceCamera;
  problem.testCamera = testCamera;
  problem.start = start;
  problem.box = box;
  problem.lens = startLens;
  problem.estimateDistortion = estimatesLens(config);
  problem.estimateK2 = config.lensCoefficients == 2;
  problem.lensPerCamera = config.lensPerCamera;
  problem.referenceLensKnown = config.hasLensDistortion;
  if (config.hasLensDistortion) problem.lens.reference = knownLens(config);
  if (config.hasLensDistortion && !config.lensPerCamera) problem.lens.test = knownLens(config);
  return problem;
}

RefinedSolution refineSwarmPose(const RunConfig& config, const ObservedCorrespondences& observed,
                                const ImageSet& referenceSet, const ImageSet& testSet,
                                const CameraModel& referenceCamera, const CameraModel& testCamera,
                                const EyePose& swarmPose, const PoseBox& box, const PairLenses& startLens,
                                const std::string& swarmLabel, std::ostream& out, bool severalStarts) {
  RefinementProblem problem =
      refinementProblem(config, observed, referenceCamera, testCamera, swarmPose, box, startLens);
  // Few correspondences leave the valley long and flat, and each start costs little: more are tried, each
  // refined in full. With many, a start costs several times the kept solution's own refinement and
  // mostly ends in a costlier minimum: the starts are screened first.
  const bool few = observed.referencePixels.rows <= kFewCorrespondences;
  const std::vector<float> valleySteps = few ? std::vector<float>{0.25f, 0.5f, 1.0f, 2.0f, 3.0f}
                                             : std::vector<float>{3.0f};
  RefinementResult result =
      severalStarts ? refinePoseFromSeveralStarts(problem, valleySteps, !few) : refinePose(problem);
  InlierRefinement plain;
  if (severalStarts && few && result.solved) {
    // The eye's shape is what few correspondences determine least, and the search's eye can sit at a far
    // end of a flat valley: starts from the initial eye, within the first stage's box around it too.
    const std::vector<EyePose> starts = initialEyeStarts(config, result.pose);
    RefinementProblem fromInitialEye = problem;
    fromInitialEye.box = boxHolding(box, buildStageRanges({starts.front()}, config.searchSpaceRange[0]).at(0));
    result = refinePoseFromStarts(fromInitialEye, result, starts);
    // Few correspondences are often points marked by hand: once the robust loss has shown which ones
    // agree, each of them counts fully, and the eye is expected within the first stage's box about the
    // initial eye, as the search expected it.
    fromInitialEye.eyePrior = initialEyePrior(config);
    plain = refineOnInliers(fromInitialEye, result, kInlierScales);
    if (plain.solved) result = plain.result;
  }

  RefinedSolution solution;
  solution.pose = result.pose;
  solution.lens = result.lens;
  solution.medianErrorBefore = result.medianErrorBefore;
  solution.medianErrorAfter = result.medianErrorAfter;
  solution.solved = result.solved;
  solution.improved = plain.solved ? plain.rmsAfter < plain.rmsBefore
                                   : result.solved && result.medianErrorAfter < result.medianErrorBefore;
  if (result.solved) {
    // The score keeps its meaning: the mean kept distance of the search's own correspondences.
    solution.pose.score = solutionScore(config, solution.pose, testCamera, referenceSet, testSet);
  }

  out << "Refinement image " << testSet.imageNumber << ": " << swarmLabel;
  if (result.solved) {
    out << " - median reprojection error " << pixels(result.medianErrorBefore) << " -> "
        << pixels(result.medianErrorAfter) << " px over " << result.usedCorrespondences << " correspondences, "
        << lensText(result.lens);
    if (plain.solved) {
      out << "; least squares over the " << plain.inliers << " that agree: root mean square error "
          << pixels(plain.rmsBefore) << " -> " << pixels(plain.rmsAfter) << " px";
    }
    out << "\n";
  } else {
    out << " - not refined: " << result.usedCorrespondences
        << " correspondences reach the eye at the search's pose, the search's pose is kept\n";
  }
  return solution;
}

}  // namespace veldor
