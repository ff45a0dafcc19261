#include "registration/register_pairs.h"

#include "imaging/correspondences.h"
#include "kernel/kept_count.h"
#include "kernel/pose_dimensions.h"
#include "pose/stage_ranges.h"
#include "registration/lifted_correspondences.h"
#include "registration/registration_evidence.h"
#include "registration/search_state.h"
#include "registration/swarm_refinement.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace veldor {

namespace {

constexpr double kUnevaluatedScore = 50000.0;

RegistrationOptions consistentOptions(const RegistrationOptions& options);
SearchBatch liftBatch(const std::vector<PairInput>& pairs, const CameraModel& referenceCamera,
                      const RegistrationOptions& options);
void reportKeptRun(const RegistrationOptions& options, const KeptRun& kept);
void refineKeptSolutions(const RegistrationOptions& options, const SearchBatch& batch, KeptRun& kept);
std::vector<PairRegistration> judgeBatch(const RegistrationOptions& options, const std::vector<PairInput>& pairs,
                                         const SearchBatch& batch, const KeptRun& kept, const std::vector<bool>& scored);
std::string unscoredReason(const RegistrationOptions& options, const ImageSet& testSet);

}  // namespace

BatchRegistration registerPairs(const std::vector<PairInput>& pairs, const CameraModel& referenceCamera,
                                const RegistrationOptions& given) {
  const std::string problem = given.validate();
  if (!problem.empty()) throw std::invalid_argument("Registration options: " + problem);
  const RegistrationOptions options = consistentOptions(given);
  BatchRegistration record;
  SearchBatch batch = liftBatch(pairs, referenceCamera, options);
  KeptRun kept;
  kept.solutions.assign(pairs.size(), unevaluatedStartPose(options.initialEyeRadii));
  if (options.estimatesLens()) correctForLensAtRansacStart(options, batch, record);
  const std::vector<bool> scored = searchUntilTheLensSettles(options, batch, kept, record);
  if (options.refinement.enabled) {
    reportKeptRun(options, kept);
    refineKeptSolutions(options, batch, kept);
  }
  record.pairs = judgeBatch(options, pairs, batch, kept, scored);
  record.summary.keptRun = kept.run;
  record.summary.runByScore = kept.runByScore;
  record.summary.keptRunError = kept.refinedError;
  record.summary.runByScoreError = kept.refinedErrorOfRunByScore;
  return record;
}

PairRegistration registerPair(const PairInput& pair, const CameraModel& referenceCamera,
                              const RegistrationOptions& options) {
  return registerPairs({pair}, referenceCamera, options).pairs.at(0);
}

EyePose unevaluatedStartPose(const cv::Mat& initialEyeRadii) {
  EyePose pose = initialEyePose(initialEyeRadii);
  pose.score = kUnevaluatedScore;
  pose.error = static_cast<float>(kUnevaluatedScore);
  return pose;
}

std::ostream& progressStream(const RegistrationOptions& options) {
  // One per thread: registrations on several threads each drop their own lines.
  thread_local std::ostream dropped(nullptr);
  return options.progress ? *options.progress : dropped;
}

RegistrationOptions imageOptions(const RegistrationOptions& options, const SearchBatch& batch, std::size_t j) {
  RegistrationOptions forImage = options;
  forImage.lens.perCamera = batch.lensPerCamera.at(j);
  return forImage;
}

double coupledScore(const RegistrationOptions& options, const SearchBatch& batch, const KeptRun& kept) {
  double score = 0.0;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    score += solutionScore(options, kept.solutions[j], batch.testCameras[j], batch.referenceSets[j], batch.testSets[j]);
  }
  return score;
}

namespace {

// The options with the RANSAC start's eye and kept fraction those of the search.
RegistrationOptions consistentOptions(const RegistrationOptions& options) {
  RegistrationOptions consistent = options;
  consistent.ransac.initialEyeRadii = options.initialEyeRadii;
  consistent.ransac.keptFraction = options.search.keptFraction;
  return consistent;
}

// The pairs lifted into the reference camera's frame, the observed pixels carried back from there, and
// with a known lens the points the search works on corrected for it (a test camera with a lens of its
// own is taken as alike until its lens is measured).
SearchBatch liftBatch(const std::vector<PairInput>& pairs, const CameraModel& referenceCamera,
                      const RegistrationOptions& options) {
  SearchBatch batch;
  batch.referenceCamera = referenceCamera;
  for (const PairInput& pair : pairs) {
    ImageSet referenceSet, testSet;
    testSet.imageNumber = pair.imageNumber;
    liftIntoSets(pair.correspondences, referenceCamera, pair.testCamera, options.initialEyeRadii, referenceSet, testSet);
    batch.observed.push_back(observedCorrespondences(referenceSet, testSet, referenceCamera, pair.testCamera));
    batch.searchLens.push_back(options.initialLens());
    batch.lensPerCamera.push_back(options.lens.perCamera);
    if (options.lens.known) {
      undistortCorrespondences(referenceSet, testSet, batch.observed.back(), referenceCamera, pair.testCamera,
                               options.initialLens());
    }
    batch.referenceSets.push_back(referenceSet);
    batch.testSets.push_back(testSet);
    batch.testCameras.push_back(pair.testCamera);
  }
  return batch;
}

// One line when the refinement kept another swarm run than the search's score alone would have.
void reportKeptRun(const RegistrationOptions& options, const KeptRun& kept) {
  if (kept.run < 0 || kept.run == kept.runByScore) return;
  const int swarms = options.search.swarms;
  progressStream(options) << "Refinement kept swarm run " << kept.run + 1 << "/" << swarms
                          << " (median reprojection error " << kept.refinedError << " px) where the search's score keeps "
                          << kept.runByScore + 1 << "/" << swarms << " (" << kept.refinedErrorOfRunByScore << " px)\n"
                          << std::endl;
}

// The kept solutions refined once more, also from starts along the turn-and-shift valley, where a
// swarm run's single refinement can stop in the wrong one of two nearby minima. The solution changes
// only when the pixels agree better.
void refineKeptSolutions(const RegistrationOptions& options, const SearchBatch& batch, KeptRun& kept) {
  const std::vector<PoseBox> boxes = buildStageRanges(kept.solutions, options.refinement.ranges);
  bool changed = false;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    const RefinedSolution refined =
        refineSwarmPose(imageOptions(options, batch, j), batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                        batch.referenceCamera, batch.testCameras[j], kept.solutions[j], boxes.at(j), kept.lens.at(j),
                        "kept solution", true);
    if (refined.solved) kept.refined[j] = true;
    if (refined.solved && refined.improved) {
      kept.solutions[j] = refined.pose;
      kept.lens[j] = refined.lens;
      changed = true;
    }
  }
  if (!changed) return;
  const double score = coupledScore(options, batch, kept);
  for (EyePose& solution : kept.solutions) solution.score = score;
}

// Each test image's result and the verdict on it from the evidence of its kept result (verdict rule of
// pose/registration_verdict.h); a search that never scored says why it could not.
std::vector<PairRegistration> judgeBatch(const RegistrationOptions& options, const std::vector<PairInput>& pairs,
                                         const SearchBatch& batch, const KeptRun& kept, const std::vector<bool>& scored) {
  VerdictTerms terms;
  terms.imageSidePx = std::max(batch.referenceCamera.rows, batch.referenceCamera.cols);
  terms.refinementAsked = options.refinement.enabled;
  std::vector<PairRegistration> results;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    PairRegistration result;
    result.imageNumber = batch.testSets[j].imageNumber;
    result.pose = kept.solutions.at(j);
    result.lens = kept.lens.at(j);
    result.refined = kept.refined.at(j);
    result.lensPerCamera = batch.lensPerCamera.at(j);
    result.start = kept.starts.at(j);
    result.observed = batch.observed[j];
    result.evidence = measureEvidence(batch.observed[j], batch.testSets[j].sensorPoints, batch.referenceCamera,
                                      batch.testCameras[j], result.pose, result.lens, terms.imageSidePx);
    result.evidence.refined = result.refined;
    result.evidence.scored = scored.at(j);
    result.evidence.plausibleStart = result.start != StartOutcome::NoPlausibleStart;
    result.evidence.fieldOfView = pairs.at(j).fieldOfView;
    // The pose and eye, and every lens coefficient estimated for this image.
    terms.unknowns = kPoseDimensions + options.estimatedLensCoefficients(result.lensPerCamera);
    result.verdict = judgeRegistration(result.evidence, terms);
    if (result.verdict.reason == kNeverScoredReason) {
      result.verdict.reason += ": " + unscoredReason(options, batch.testSets[j]);
    }
    results.push_back(result);
  }
  return results;
}

// Why no pose in the search boxes of a test image got a finite score.
std::string unscoredReason(const RegistrationOptions& options, const ImageSet& testSet) {
  const int count = testSet.sensorPoints.rows;
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    const float* point = testSet.sensorPoints.ptr<float>(i);
    if (std::isnan(point[0]) || std::isnan(point[1])) ++missing;
  }
  const float keptFraction = options.search.keptFraction;
  const int leftOut = count - keptCount(count, keptFraction);
  std::ostringstream reason;
  if (missing > leftOut) {
    reason << missing << " of its " << count << " correspondences do not reach the eye model from the test image, "
           << "more than the " << leftOut << " that objFuncPercentage " << keptFraction
           << " lets the score leave out";
  } else {
    reason << "no pose in its search boxes gave a finite score";
  }
  return reason.str();
}

}  // namespace
}  // namespace veldor
