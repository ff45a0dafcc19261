// The swarm runs of a batch: RANSAC starts, the PSO stages, and the refinement of each run's result.

#include "pose/objective.h"
#include "pose/particle_swarm.h"
#include "pose/stage_ranges.h"
#include "registration/ransac_start.h"
#include "registration/run_seeds.h"
#include "registration/search_state.h"
#include "registration/swarm_refinement.h"

#include <optional>
#include <string>

namespace veldor {

namespace {

double refineSwarmRun(const RegistrationOptions& options, const SearchBatch& batch, std::vector<EyePose>& poses,
                      int swarmRun, std::vector<PairLenses>& lens, std::vector<bool>& solved, KeptRun& kept);
void runStage(const RegistrationOptions& options, const SearchBatch& batch, std::vector<EyePose>& poses, int stage,
              int swarmRun, const PsoSettings& settings);

}  // namespace

// RANSAC starts, then the PSO stages; kept.solutions keeps the run whose first test image scored lowest
// (the first run always, so that a search that never scored leaves its start poses) or, with
// refinement, the run whose refined poses explain the pixels best (over every pass). A stage that
// scores no pose of an image leaves that image's pose as the stage found it. Every image counts as
// scored when no stage runs. Each start tried and each run's result is recorded in `record`.
std::vector<bool> runSwarms(const RegistrationOptions& options, const SearchBatch& batch, KeptRun& kept,
                            BatchRegistration& record) {
  const std::size_t count = batch.testSets.size();
  const int stages = static_cast<int>(options.search.stages.size());
  std::vector<bool> scored(count, stages <= 0);
  if (kept.lens.empty()) kept.lens.assign(count, options.initialLens());
  if (kept.refined.empty()) kept.refined.assign(count, false);
  if (kept.starts.empty()) kept.starts.assign(count, StartOutcome::Off);
  std::vector<EyePose> poses;
  kept.passLens.clear();
  for (int r = 0; r < options.search.swarms; ++r) {
    poses.clear();
    std::vector<StartOutcome> starts(count, StartOutcome::Off);
    for (std::size_t j = 0; j < count; ++j) {
      poses.push_back(unevaluatedStartPose(options.initialEyeRadii));
      const std::uint64_t seed =
          options.seed ? ransacSeed(*options.seed, r, static_cast<int>(j)) : ransacClockSeed();
      starts[j] = ransacStart(batch.referenceSets[j], batch.testSets[j], batch.referenceCamera, options, poses[j], seed);
      if (starts[j] == StartOutcome::Found || starts[j] == StartOutcome::NoPlausibleStart) {
        EyePose written = poses[j];
        written.score = 0.0;
        written.error = 0.0f;
        record.ransacStarts.push_back({batch.testSets[j].imageNumber, written});
      }
    }
    if (stages == 0) {
      kept.solutions = poses;
      kept.starts = starts;
      continue;
    }
    for (int s = 0; s < stages; ++s) {
      const std::vector<EyePose> before = poses;
      PsoSettings stageSettings = options.pso;
      if (options.seed && !stageSettings.seedSource) {
        stageSettings.seedSource = fixedSeeds(swarmSeeds(*options.seed, r, s, static_cast<int>(count)));
      }
      runStage(options, batch, poses, s, r, stageSettings);
      for (std::size_t j = 0; j < count; ++j) {
        // Nothing scored: the optimiser reports its start values with the untouched best score.
        if (poses[j].score < static_cast<double>(kInitialScore)) {
          scored[j] = true;
        } else {
          poses[j] = before[j];
        }
      }
    }
    std::vector<PairLenses> lens(count, options.initialLens());
    std::vector<bool> solved(count, false);
    const double refinedError =
        options.refinement.enabled ? refineSwarmRun(options, batch, poses, r, lens, solved, kept) : 0.0;
    for (std::size_t j = 0; j < count; ++j) record.swarmResults.push_back({batch.testSets[j].imageNumber, poses[j]});
    if (kept.passLens.empty() || refinedError < kept.passError) {
      kept.passLens = lens;
      kept.passError = refinedError;
    }
    const bool better = options.refinement.enabled ? (kept.run < 0 || refinedError < kept.refinedError)
                                                   : (r == 0 || kept.solutions.at(0).score > poses.at(0).score);
    if (better) {
      kept.solutions = poses;
      kept.lens = lens;
      kept.refined = solved;
      kept.starts = starts;
      kept.refinedError = refinedError;
      kept.run = r;
    }
  }
  return scored;
}

namespace {

// Refines every swarm's best pose of swarm run r on the pixel error (within the refinement's box) and
// fills `lens` with the lenses found; the batch's coupled score becomes the sum of the refined poses'
// scores, as the search's was the sum of its swarms'; `solved` says per test image whether the
// refinement solved. Returns the summed median reprojection error (pixels).
double refineSwarmRun(const RegistrationOptions& options, const SearchBatch& batch, std::vector<EyePose>& poses,
                      int swarmRun, std::vector<PairLenses>& lens, std::vector<bool>& solved, KeptRun& kept) {
  const std::string swarmLabel = "Swarm " + std::to_string(swarmRun + 1) + "/" + std::to_string(options.search.swarms);
  const double scoreByTheSearch = poses.at(0).score;
  const std::vector<PoseBox> boxes = buildStageRanges(poses, options.refinement.ranges);
  double coupled = 0.0;
  double refinedError = 0.0;
  for (std::size_t j = 0; j < poses.size(); ++j) {
    const RefinedSolution refined =
        refineSwarmPose(imageOptions(options, batch, j), batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                        batch.referenceCamera, batch.testCameras[j], poses[j], boxes.at(j), batch.searchLens[j],
                        swarmLabel);
    if (refined.solved) poses[j] = refined.pose;
    solved[j] = refined.solved;
    lens[j] = refined.lens;
    coupled += poses[j].score;
    refinedError += refined.solved ? refined.medianErrorAfter : refined.medianErrorBefore;
  }
  for (EyePose& pose : poses) pose.score = coupled;
  if (kept.runByScore < 0 || scoreByTheSearch < kept.scoreOfRunByScore) {
    kept.runByScore = swarmRun;
    kept.scoreOfRunByScore = scoreByTheSearch;
    kept.refinedErrorOfRunByScore = refinedError;
  }
  return refinedError;
}

// Stage s of swarm run r: the objective context of the batch and the PSO over all its test images.
void runStage(const RegistrationOptions& options, const SearchBatch& batch, std::vector<EyePose>& poses, int stage,
              int swarmRun, const PsoSettings& settings) {
  const std::size_t s = static_cast<std::size_t>(stage);
  ObjectiveContext context;
  context.ranges = buildStageRanges(poses, options.search.stages.at(s).ranges);
  context.cameras = batch.testCameras;
  context.referenceImages = batch.referenceSets;
  context.testImages = batch.testSets;
  context.options.keptFraction = options.search.keptFraction;
  // The stages' progress blocks go where the stage settings send them, else to the progress stream.
  PsoSettings withOutput = settings;
  if (!withOutput.output) withOutput.output = options.progress;
  context.options.printProgress = options.search.printProgress && withOutput.output != nullptr;
  runPsoStage(context, options.search.stages[s].generations, options.search.stages[s].particles, poses,
              std::to_string(stage + 1) + "/" + std::to_string(options.search.stages.size()),
              std::to_string(swarmRun + 1) + "/" + std::to_string(options.search.swarms), withOutput);
}

}  // namespace
}  // namespace veldor
