#include "registration/swarm_refinement.h"

#include "registration/lens_text.h"
#include "registration/search_state.h"
#include "pose/pose_refinement.h"
#include "pose/stage_ranges.h"
#include "pose/start_plausibility.h"

#include <cstdio>
#include <ostream>

namespace veldor {

namespace {

// Returns starts with the camera of `found` and the initial eye: straight, and turned by ± the first
// box's half-width about each axis the search may turn the eye about.
std::vector<EyePose> initialEyeStarts(const RegistrationOptions& options, const EyePose& found) {
  PoseParameters straight = poseParameters(found);
  for (int axis = 0; axis < 3; ++axis) {
    straight[6 + axis] = options.initialEyeRadii.at<float>(axis);
    straight[9 + axis] = 0.0f;
  }
  std::vector<EyePose> starts{poseFromParameters(straight, found.score, found.error)};
  for (int axis = 0; axis < 3; ++axis) {
    const float halfWidth = options.refinement.ranges[9 + axis].upperBound;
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
EyePrior initialEyePrior(const RegistrationOptions& options) {
  EyePrior prior;
  for (int i = 0; i < 6; ++i) {
    prior.centre[i] = i < 3 ? options.initialEyeRadii.at<float>(i) : 0.0;
    prior.spread[i] = options.refinement.ranges[6 + i].upperBound;
  }
  return prior;
}

std::string pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

double solutionScore(const RegistrationOptions& options, const EyePose& pose, const CameraModel& testCamera,
                     const ImageSet& referenceSet, const ImageSet& testSet) {
  RegistrationCase atPose;
  atPose.pose = pose;
  atPose.camera = testCamera;
  atPose.referenceSensorPoints = referenceSet.sensorPoints;
  atPose.testSensorPoints = testSet.sensorPoints;
  return meanKeptDistance(atPose, options.search.keptFraction);
}

RefinementProblem refinementProblem(const RegistrationOptions& options, const Correspondences& observed,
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
  problem.estimateDistortion = options.estimatesLens();
  problem.estimateK2 = options.lens.coefficients == 2;
  problem.lensPerCamera = options.lens.perCamera;
  problem.referenceLensKnown = options.lens.known;
  if (options.lens.known) problem.lens.reference = options.lens.knownLens;
  if (options.lens.known && !options.lens.perCamera) problem.lens.test = options.lens.knownLens;
  return problem;
}

RefinedSolution refineSwarmPose(const RegistrationOptions& options, const Correspondences& observed,
                                const ImageSet& referenceSet, const ImageSet& testSet,
                                const CameraModel& referenceCamera, const CameraModel& testCamera,
                                const EyePose& swarmPose, const PoseBox& box, const PairLenses& startLens,
                                const std::string& swarmLabel, bool severalStarts) {
  RefinementProblem problem =
      refinementProblem(options, observed, referenceCamera, testCamera, swarmPose, box, startLens);
  // Few correspondences leave the valley long and flat, and each start costs little: more are tried, each
  // refined in full. With many, a start costs several times the kept solution's own refinement and
  // mostly ends in a costlier minimum: the starts are screened first.
  const bool few = observed.referencePixels.rows <= options.refinement.fewCorrespondences;
  const std::vector<float> valleySteps = few ? std::vector<float>{0.25f, 0.5f, 1.0f, 2.0f, 3.0f}
                                             : std::vector<float>{3.0f};
  RefinementResult result =
      severalStarts ? refinePoseFromSeveralStarts(problem, valleySteps, !few) : refinePose(problem);
  InlierRefinement plain;
  if (severalStarts && few && result.solved) {
    // The eye's shape is what few correspondences determine least, and the search's eye can sit at a far
    // end of a flat valley: starts from the initial eye, within the first stage's box around it too.
    const std::vector<EyePose> starts = initialEyeStarts(options, result.pose);
    RefinementProblem fromInitialEye = problem;
    fromInitialEye.box = boxHolding(box, buildStageRanges({starts.front()}, options.refinement.ranges).at(0));
    result = refinePoseFromStarts(fromInitialEye, result, starts);
    // Few correspondences are often points marked by hand: once the robust loss has shown which ones
    // agree, each of them counts fully, and the eye is expected within the first stage's box about the
    // initial eye, as the search expected it.
    fromInitialEye.eyePrior = initialEyePrior(options);
    plain = refineOnInliers(fromInitialEye, result, options.refinement.inlierScales);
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
    solution.pose.score = solutionScore(options, solution.pose, testCamera, referenceSet, testSet);
  }

  std::ostream& out = progressStream(options);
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
