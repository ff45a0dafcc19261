// The lens around the search: measured at the RANSAC start, then searched again on correspondences
// corrected for what each pass measured, until it settles; a lens per camera chosen where one lens
// explains an image's pixels clearly worse.

#include "pose/lens_model_choice.h"
#include "pose/stage_ranges.h"
#include "registration/lens_before_search.h"
#include "registration/lens_text.h"
#include "registration/lifted_correspondences.h"
#include "registration/run_seeds.h"
#include "registration/search_state.h"
#include "registration/swarm_refinement.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace veldor {

namespace {

bool correctForLens(const RegistrationOptions& options, SearchBatch& batch, const std::vector<PairLenses>& lens);
bool estimatesALens(const RegistrationOptions& options, const SearchBatch& batch);
bool chooseLensPerCamera(const RegistrationOptions& options, SearchBatch& batch, KeptRun& kept);

}  // namespace

// Corrects the batch's correspondences for the lens measured at each image's RANSAC start, so that the
// first search already works on nearly pinhole points. A start estimated on distorted points is itself
// off, so the measure is taken again from the start on the corrected points, a few times at most,
// until the coefficient settles; the passes then correct what remains.
void correctForLensAtRansacStart(const RegistrationOptions& options, SearchBatch& batch, BatchRegistration& record) {
  for (int round = 0; round < options.lens.ransacStartRounds; ++round) {
    std::vector<PairLenses> lens;
    for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
      const int index = static_cast<int>(j);
      const std::uint64_t seed = options.seed ? ransacSeed(*options.seed, 0, index) : ransacClockSeed();
      lens.push_back(lensAtRansacStart(options, batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                                       batch.referenceCamera, batch.testCameras[j], options.initialLens(), seed));
    }
    if (!correctForLens(options, batch, lens)) break;
    ++record.summary.lensRoundsAtStart;
  }
  if (record.summary.lensRoundsAtStart == 0) return;
  progressStream(options) << capitalisedLensText(batch.searchLens.at(0))
                          << " measured at the RANSAC start: the search works on the corrected correspondences\n"
                          << std::endl;
}

// The swarm runs of a batch. A lens misleads a search on distorted points; once the refinement has
// measured it, the search runs again on the points corrected for it, until it settles (at most
// options.lens.passes passes, each correcting for what the one before measured best; the kept run is
// the best of all). With choosePerCamera, the settled kept solution of each test image is then judged
// with a lens per camera (chooseLensPerCamera); where one lens explains its pixels clearly worse, the
// image takes a lens per camera and the passes start over on the points corrected for the lenses
// chosen. Returns, per test image, whether some stage of some swarm run scored it.
std::vector<bool> searchUntilTheLensSettles(const RegistrationOptions& options, SearchBatch& batch, KeptRun& kept,
                                            BatchRegistration& record) {
  std::vector<bool> scored;
  bool chosen = false;
  const int passes = options.lens.passes;
  for (int pass = 1;; ++pass) {
    const std::vector<bool> scoredInPass = runSwarms(options, batch, kept, record);
    ++record.summary.passes;
    scored.resize(scoredInPass.size(), false);
    for (std::size_t j = 0; j < scored.size(); ++j) scored[j] = scored[j] || scoredInPass[j];
    if (estimatesALens(options, batch) && pass < passes && correctForLens(options, batch, kept.passLens)) {
      progressStream(options) << capitalisedLensText(kept.passLens.at(0))
                              << ": searching again on the corrected correspondences (pass " << pass + 1 << "/"
                              << passes << ")\n" << std::endl;
      continue;
    }
    record.summary.lensSettled = !(estimatesALens(options, batch) && pass >= passes);
    if (chosen || !options.lens.choosePerCamera) break;
    chosen = true;
    if (!chooseLensPerCamera(options, batch, kept) || !correctForLens(options, batch, kept.lens)) break;
    record.summary.lensPerCameraChosen = true;
    progressStream(options) << "A lens per camera: searching again on the correspondences corrected for it\n"
                            << std::endl;
    pass = 0;
  }
  return scored;
}

namespace {

// Corrects the batch's correspondences for the measured lenses; false when every one moves no pixel of
// the field of view by more than options.lens.settledDisplacement of its radius from the lens the
// search already used (nothing to search again).
bool correctForLens(const RegistrationOptions& options, SearchBatch& batch, const std::vector<PairLenses>& lens) {
  if (lens.empty()) return false;  // no swarm run measured one: without stages the runs end at their starts
  bool moved = false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    if (lensDisplacement(lens.at(j), batch.searchLens[j]) > options.lens.settledDisplacement) moved = true;
  }
  if (!moved) return false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    undistortCorrespondences(batch.referenceSets[j], batch.testSets[j], batch.observed[j], batch.referenceCamera,
                             batch.testCameras[j], lens[j]);
    batch.searchLens[j] = lens[j];
  }
  return true;
}

// Whether some test image of the batch has a lens of its own that the refinement estimates.
bool estimatesALens(const RegistrationOptions& options, const SearchBatch& batch) {
  return options.estimatesLens() ||
         (options.refinement.enabled &&
          std::find(batch.lensPerCamera.begin(), batch.lensPerCamera.end(), true) != batch.lensPerCamera.end());
}

// Each refined kept solution whose test image one lens for both cameras explains clearly worse than a
// lens per camera (chooseLensModel) takes the lens per camera, a follow-up visit on another device; its
// kept solution, lens and summed error become those of the lens per camera. One line per test image
// says what the choice found. Returns whether some image took a lens per camera.
bool chooseLensPerCamera(const RegistrationOptions& options, SearchBatch& batch, KeptRun& kept) {
  const std::vector<PoseBox> boxes = buildStageRanges(kept.solutions, options.refinement.ranges);
  bool changed = false;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    if (!kept.refined.at(j) || batch.lensPerCamera.at(j)) continue;
    const RefinementProblem problem = refinementProblem(options, batch.observed[j], batch.referenceCamera,
                                                        batch.testCameras[j], kept.solutions[j], boxes.at(j),
                                                        kept.lens.at(j));
    const LensModelChoice choice = chooseLensModel(problem, kept.solutions[j], kept.lens.at(j).reference);
    if (!choice.perCamera.solved) continue;
    std::ostringstream line;
    line.setf(std::ios::fixed);
    line.precision(1);
    line << "Lens image " << batch.testSets[j].imageNumber << ": a lens per camera "
         << (choice.lensPerCamera ? "lowers" : "would lower") << " the robust cost " << choice.sharedCost << " -> "
         << choice.perCameraCost << " (loss scale " << std::setprecision(2) << choice.scale << " px), by "
         << (choice.lensPerCamera ? "more" : "less") << " than the " << choice.threshold << " its "
         << choice.extraCoefficients << " more coefficient" << (choice.extraCoefficients == 1 ? "" : "s")
         << " must buy: ";
    if (choice.lensPerCamera) {
      const double sharedMedian = medianOfFinite(reprojectionErrors(problem, kept.solutions[j], kept.lens[j]));
      kept.refinedError += choice.perCamera.medianErrorAfter - sharedMedian;
      kept.solutions[j] = choice.perCamera.pose;
      kept.lens[j] = choice.perCamera.lens;
      batch.lensPerCamera[j] = true;
      changed = true;
      line << "the test image looks through a lens of its own (another device), " << lensText(choice.perCamera.lens)
           << " (lensPerCamera: 0 keeps one lens)";
    } else {
      line << "one lens for both cameras";
    }
    progressStream(options) << line.str() << "\n" << std::endl;
  }
  if (!changed) return false;
  const double score = coupledScore(options, batch, kept);
  for (EyePose& solution : kept.solutions) solution.score = score;
  return true;
}

}  // namespace
}  // namespace veldor
