#include "app/registration_run.h"

#include "app/run_lines.h"
#include "app/input_check.h"
#include "app/interruption.h"
#include "app/lens_before_search.h"
#include "app/lens_text.h"
#include "app/library_failure.h"
#include "app/memory_estimate.h"
#include "app/observed_correspondences.h"
#include "app/registration_app.h"
#include "app/registration_evidence.h"
#include "app/result_writers.h"
#include "app/run_folder.h"
#include "app/run_seeds.h"
#include "app/swarm_refinement.h"
#include "geometry/camera_model.h"
#include "geometry/input_error.h"
#include "geometry/output_file.h"
#include "geometry/point_files.h"
#include "imaging/field_of_view.h"
#include "app/projection_files.h"
#include "app/ransac_start.h"
#include "io/result_line.h"
#include "app/run_files.h"
#include "app/run_images.h"
#include "app/run_options.h"
#include "io/verdict_file.h"
#include "pose/lens_model_choice.h"
#include "pose/objective.h"
#include "pose/stage_ranges.h"

#include <chrono>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace veldor {

namespace {

constexpr double kUnevaluatedScore = 50000.0;
constexpr int kDistortionPasses = 6;          // searches per batch at most, with refinement
constexpr double kSettledDistortion = 0.002;  // a lens that moves pixels by less of their radius has settled
constexpr int kRansacStartLensRounds = 4;      // measures of the lens at the RANSAC start at most

// The reference image loaded in full once per run and handed out for every test image; the banner the
// load printed is printed again for every later hand-out, so the output is that of loading it anew.
class ReferenceLoader {
 public:
  ImageSet load(const RunConfig& config);

 private:
  bool loaded_ = false;
  ImageSet set_;
  std::string printed_;
};

struct Batch {
  std::vector<ImageSet> referenceSets;
  std::vector<ImageSet> testSets;
  std::vector<CameraModel> testCameras;
  std::vector<ObservedCorrespondences> observed;  // as the cameras saw them, for the refinement
  std::vector<PairLenses> searchLens;             // lenses the search's points are corrected for
  std::vector<bool> lensPerCamera;  // per test image: its test camera has a lens of its own (given or chosen)
  std::vector<bool> blank;                        // per test image: its field of view is empty
};

// The kept swarm run of a batch: its poses, and what the refinement found for it.
struct KeptRun {
  std::vector<EyePose> solutions;  // one pose per test image
  std::vector<PairLenses> lens;  // lenses per test image (none without refinement)
  std::vector<bool> refined;  // per test image: the pose is the refinement's (it solved)
  std::vector<StartOutcome> starts;  // per test image: how the kept run's start was found
  std::vector<PairLenses> passLens;  // the lenses of the best refined run of the latest pass
  double passError = 0.0;      // and its summed median reprojection error (pixels)
  double refinedError = 0.0;  // summed median reprojection error of the kept run (pixels)
  int run = -1;               // the kept swarm run
  int runByScore = -1;        // the run the search's score alone would keep
  double scoreOfRunByScore = 0.0;
  double refinedErrorOfRunByScore = 0.0;
};

void checkMemory(const RunConfig& config, const ImageSizes& sizes);
CameraModel fundusCamera(const RunConfig& config, float fovDegrees, const ImageSet& set, const std::string& path);
std::unique_ptr<FolderLock> prepareOutputFolder(RunConfig& config);
EyePose defaultStartPose(const RunConfig& config);
Batch loadBatch(const RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures);
std::vector<bool> runSwarms(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                            const PsoSettings& settings, KeptRun& kept);
double refineSwarmRun(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                      std::vector<EyePose>& poses, int swarmRun, std::vector<PairLenses>& lens,
                      std::vector<bool>& solved, KeptRun& kept);
bool correctForLens(Batch& batch, const std::vector<PairLenses>& lens, const CameraModel& referenceCamera);
std::string capitalisedLensText(const PairLenses& lens);
void correctForLensAtRansacStart(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera);
void reportKeptRun(const RunConfig& config, const KeptRun& kept);
std::vector<bool> searchUntilTheLensSettles(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera,
                                            const PsoSettings& settings, KeptRun& kept);
RunConfig imageConfig(const RunConfig& config, const Batch& batch, std::size_t j);
void refineKeptSolutions(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, KeptRun& kept);
bool chooseLensPerCamera(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera, KeptRun& kept);
double coupledScore(const RunConfig& config, const Batch& batch, const KeptRun& kept);
void runStage(const RunConfig& config, const Batch& batch, std::vector<EyePose>& poses, int stage, int swarmRun,
              const PsoSettings& settings);
std::vector<TestVerdict> judgeBatch(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                                    const KeptRun& kept, const std::vector<bool>& scored);
std::string unscoredReason(const RunConfig& config, const ImageSet& testSet);
void reportVerdict(const RunConfig& config, const TestVerdict& verdict, RunSummary& summary);
std::string batchText(const RunConfig& config, int firstTest);

}  // namespace

std::string incompleteRunMessage(const RunSummary& summary) {
  std::vector<std::string> parts;
  if (summary.unregisteredImages > 0) {
    parts.push_back(std::to_string(summary.unregisteredImages) + " test image" +
                    (summary.unregisteredImages == 1 ? " was" : "s were") + " not registered");
  }
  if (summary.failedOutputs > 0) {
    parts.push_back(std::to_string(summary.failedOutputs) + " output file" + (summary.failedOutputs == 1 ? "" : "s") +
                    " could not be written completely");
  }
  if (summary.doubtfulImages > 0) {
    parts.push_back("the result" + std::string(summary.doubtfulImages == 1 ? " of 1 test image is" : "s of ") +
                    (summary.doubtfulImages == 1 ? "" : std::to_string(summary.doubtfulImages) + " test images are") +
                    " doubtful");
  }
  std::string text = " --(!) The run finished, but";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? " " : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text + " (see the messages above)";
}

RunSummary runRegistrationWith(RunConfig& config, const std::string& configPath, const PsoSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  const int failedOutputsBefore = failedOutputCount();
  const ImageSizes sizes = checkRunInputs(config);
  checkMemory(config, sizes);
  const std::unique_ptr<FolderLock> folderLock = prepareOutputFolder(config);
  noteRunFolder(config.outputFolder);
  copyFile(configPath, configurationCopyPath(config));

  const std::string referencePath = imagePath(config, config.referenceImage);
  ImageSet reference;
  const CameraModel referenceCamera = explainFailures("load the reference image " + referencePath, [&] {
    loadImageSet(reference, config.referenceImage, config, true, true);
    return fundusCamera(config, config.camera1FOV, reference, referencePath);
  });

  EyePose neutralPose = defaultStartPose(config);
  neutralPose.score = 0.0;
  neutralPose.error = 0.0f;
  std::ostringstream angleStep;
  angleStep << config.angleStep;
  explainFailures("write the reference image through the starting eye with angleStep " + angleStep.str(),
                  [&] {
                    return writeProjectionOutputs(makeRegistrationCase(referenceCamera, neutralPose,
                                                                       reference.image, reference.mask,
                                                                       referenceCaseName(config)),
                                                  referenceCamera, config);
                  });

  if (config.initialTestImage > config.finalTestImage) std::swap(config.initialTestImage, config.finalTestImage);

  RunSummary summary;
  ReferenceLoader references;
  ReferenceFeatureCache referenceFeatures;
  // Counted in 64 bits: a range ending at 2147483647 would step past the int range after its last batch.
  for (std::int64_t first = config.initialTestImage; first <= config.finalTestImage; ++first) {
    const int t = static_cast<int>(first);
    const std::string batch = batchText(config, t);
    Batch loaded = explainFailures("load and match " + batch,
                                   [&] { return loadBatch(config, t, referenceCamera, references, referenceFeatures); });
    KeptRun kept;
    kept.solutions.assign(loaded.testSets.size(), defaultStartPose(config));
    if (estimatesLens(config)) correctForLensAtRansacStart(config, loaded, referenceCamera);
    const std::vector<bool> scored = searchUntilTheLensSettles(config, loaded, referenceCamera, settings, kept);
    if (config.poseRefinement) {
      reportKeptRun(config, kept);
      refineKeptSolutions(config, loaded, referenceCamera, kept);
    }
    const std::vector<TestVerdict> verdicts = judgeBatch(config, loaded, referenceCamera, kept, scored);
    std::vector<Verdict> verdictOf;
    for (const TestVerdict& verdict : verdicts) {
      reportVerdict(config, verdict, summary);
      verdictOf.push_back(verdict.verdict);
    }
    explainFailures("write the results of " + batch, [&] {
      return writeBatchResults(config, kept.solutions, referenceCamera, loaded.testCameras, loaded.referenceSets,
                               loaded.testSets, kept.lens, verdictOf);
    });
    for (std::size_t j = 0; j < loaded.testSets.size(); ++j) {
      // No lens lies behind a result that was not given.
      if ((config.poseRefinement || config.hasLensDistortion) && verdictOf[j] != Verdict::NotRegistered) {
        appendDistortionLine(config, loaded.testSets[j].imageNumber, kept.lens.at(j));
      }
      appendVerdictLine(config, verdicts[j]);
    }
  }

  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << executionTimeMessage(milliseconds) << "\n" << std::endl;
  // A run folder is complete exactly when execution_time.txt exists: it is written last, and an
  // interruption from here on no longer stops the run.
  holdInterruptions();
  writeExecutionTime(config, milliseconds);
  summary.failedOutputs = failedOutputCount() - failedOutputsBefore;
  return summary;
}

namespace {

// Refuses a run whose estimated peak memory exceeds what the machine has available, before any work.
void checkMemory(const RunConfig& config, const ImageSizes& sizes) {
  const std::string shortfall =
      memoryShortfall(estimateRunMemory(config, sizes), config, sizes, availableMemoryBytes());
  if (!shortfall.empty()) throw InputError(shortfall);
}

// The camera of a loaded image, its principal point at the centre of the mask's field-of-view disc,
// which is printed. A known lens that folds the disc is refused: it maps two pixels to one.
CameraModel fundusCamera(const RunConfig& config, float fovDegrees, const ImageSet& set, const std::string& path) {
  FieldOfViewDisc disc;
  const CameraModel camera =
      buildDiscCentredCamera(fovDegrees, config.lensToCorneaDistRefImg, kPixelSize, set.image, set.mask, path, &disc);
  const cv::Point2d centre = principalPoint(camera);
  std::ostringstream line;
  line.setf(std::ios::fixed);
  line.precision(1);
  if (disc.found) {
    line << "Field of view of " << path << ": disc centre (" << disc.centre.x << ", " << disc.centre.y << "), radius "
         << disc.radius << " px; principal point (" << centre.x << ", " << centre.y << ")";
  } else {
    line << "Field of view of " << path << ": no round rim in its mask; principal point at the image centre ("
         << centre.x << ", " << centre.y << ")";
  }
  std::cout << line.str() << "\n" << std::endl;
  if (config.hasLensDistortion && !lensIsOneToOne(knownLens(config), distortionFrame(camera))) {
    std::ostringstream message;
    message << "Configuration error: the known lens (lensDistortion " << config.lensDistortion << ", lensDistortionK2 "
            << config.lensDistortionK2 << ") folds the field of view of " << path
            << ": it maps two pixels to one within the disc, so it cannot be a camera's lens";
    throw InputError(message.str());
  }
  return camera;
}

// "Result" under genericFolderName (shared by every such run, which adds to it, one run at a time: the
// returned lock keeps others out until the run ends), else a folder of this run's own below
// outputBaseName: when the time-stamped name is taken, the next free numbered one, which is printed.
std::unique_ptr<FolderLock> prepareOutputFolder(RunConfig& config) {
  if (config.genericFolderName) {
    config.outputFolder = "Result";
    createSharedFolder(config.outputFolder);
    auto lock = std::make_unique<FolderLock>(config.outputFolder);
    // The fixed folder is complete when execution_time.txt exists too: an earlier run's goes first.
    std::error_code ignored;
    std::filesystem::remove(executionTimePath(config), ignored);
    return lock;
  }
  if (!config.outputBaseName.empty()) createSharedFolder(config.outputBaseName);
  const std::string composed = config.outputFolder;
  config.outputFolder = createRunFolder(composed);
  if (config.outputFolder != composed) {
    std::cout << "\tOutput folder " << composed << " exists already; this run writes to " << config.outputFolder
              << "\n" << std::endl;
  }
  return nullptr;
}

// Translation, rotation and ellipsoid rotation zero, the initial radii, not evaluated yet.
EyePose defaultStartPose(const RunConfig& config) {
  EyePose pose = initialEyePose(config.initialEyeRadii);
  pose.score = kUnevaluatedScore;
  pose.error = static_cast<float>(kUnevaluatedScore);
  return pose;
}

// The sets, cameras and correspondences of test images firstTest .. firstTest + S - 1.
Batch loadBatch(const RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures) {
  Batch batch;
  for (int j = 0; j < config.simultaneousTestImages; ++j) {
    ImageSet referenceSet = references.load(config);
    ImageSet testSet;
    loadImageSet(testSet, firstTest + j, config, false, false);
    // A test photograph that shows nothing (black, or blank below the mask threshold) has no field of
    // view; it is not registered and the run goes on. Its camera is set up over the whole frame, where no
    // feature is found. An empty mask file given by the user stays an input error.
    const bool blank = !config.externalMasks && fieldOfViewExtent(testSet.mask) == 0;
    batch.blank.push_back(blank);
    const std::string testPath = imagePath(config, firstTest + j);
    const CameraModel testCamera =
        blank ? buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize, testSet.image,
                                 cv::Mat(testSet.mask.size(), CV_8UC1, cv::Scalar(255)), testPath)
              : fundusCamera(config, config.camera2FOV, testSet, testPath);
    findCorrespondences(referenceSet, testSet, referenceCamera, testCamera, config, &referenceFeatures);
    batch.observed.push_back(observedCorrespondences(referenceSet, testSet, referenceCamera, testCamera));
    writeObservedCorrespondences(batch.observed.back(), correspondenceOutputPath(config, firstTest + j));
    batch.searchLens.push_back(initialLens(config));
    batch.lensPerCamera.push_back(config.lensPerCamera);
    if (config.hasLensDistortion) {
      // A calibrated lens: the search itself works on pinhole points (a test camera with a lens of its own
      // is taken as alike until its lens is measured).
      undistortCorrespondences(referenceSet, testSet, batch.observed.back(), referenceCamera, testCamera,
                               initialLens(config));
    }
    batch.referenceSets.push_back(referenceSet);
    batch.testSets.push_back(testSet);
    batch.testCameras.push_back(testCamera);
  }
  return batch;
}

// The swarm runs of one batch: RANSAC starts, then the PSO stages; kept.solutions keeps the run
// whose first test image scored lowest (the first run always, so that a search that never scored
// leaves its start poses) or, with refinement, the run whose refined poses explain the pixels best
// (over every pass). A stage that scores no pose of an image leaves that image's pose as the stage
// found it. Returns, per test image, whether some stage of some swarm run scored it (every image
// counts as scored when no stage runs).
std::vector<bool> runSwarms(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                            const PsoSettings& settings, KeptRun& kept) {
  const std::size_t count = batch.testSets.size();
  std::vector<bool> scored(count, config.psoStages <= 0);
  if (kept.lens.empty()) kept.lens.assign(count, initialLens(config));
  if (kept.refined.empty()) kept.refined.assign(count, false);
  if (kept.starts.empty()) kept.starts.assign(count, StartOutcome::Off);
  std::vector<EyePose> poses;
  kept.passLens.clear();
  for (int r = 0; r < config.swarms; ++r) {
    poses.clear();
    std::vector<StartOutcome> starts(count, StartOutcome::Off);
    for (std::size_t j = 0; j < count; ++j) {
      poses.push_back(defaultStartPose(config));
      const std::optional<std::uint64_t> seed =
          config.hasRandomSeed ? std::optional<std::uint64_t>(ransacSeed(config.randomSeed, r, static_cast<int>(j)))
                               : std::nullopt;
      ransacInitialisation(batch.referenceSets[j], batch.testSets[j], referenceCamera, batch.testCameras[j], config,
                           poses[j], seed, &starts[j]);
    }
    if (config.psoStages == 0) {
      kept.solutions = poses;
      kept.starts = starts;
      continue;
    }
    for (int s = 0; s < config.psoStages; ++s) {
      const std::vector<EyePose> before = poses;
      PsoSettings stageSettings = settings;
      if (config.hasRandomSeed && !stageSettings.seedSource) {
        stageSettings.seedSource = fixedSeeds(swarmSeeds(config.randomSeed, r, s, static_cast<int>(count)));
      }
      explainFailures("run PSO stage " + std::to_string(s + 1) + " of swarm run " + std::to_string(r + 1) + " with " +
                          "psoParticles" + std::to_string(s + 1) + " " + std::to_string(config.psoParticles[s]) +
                          " for each of " + std::to_string(count) + " test image" + (count == 1 ? "" : "s"),
                      [&] { runStage(config, batch, poses, s, r, stageSettings); });
      for (std::size_t j = 0; j < count; ++j) {
        // Nothing scored: the optimiser reports its start values with the untouched best score.
        if (poses[j].score < static_cast<double>(kInitialScore)) {
          scored[j] = true;
        } else {
          poses[j] = before[j];
        }
      }
    }
    std::vector<PairLenses> lens(count, initialLens(config));
    std::vector<bool> solved(count, false);
    const double refinedError =
        config.poseRefinement ? refineSwarmRun(config, batch, referenceCamera, poses, r, lens, solved, kept) : 0.0;
    for (std::size_t j = 0; j < count; ++j) {
      appendResultLine("allresults.txt", poses[j], batch.testSets[j].imageNumber, config);
    }
    if (kept.passLens.empty() || refinedError < kept.passError) {
      kept.passLens = lens;
      kept.passError = refinedError;
    }
    const bool better = config.poseRefinement ? (kept.run < 0 || refinedError < kept.refinedError)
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

// Refines every swarm's best pose of swarm run r on the pixel error (within the last stage's box) and
// fills `lens` with the lenses found; the batch's coupled score becomes the sum of the refined
// poses' scores, as the search's was the sum of its swarms'; `solved` says per test image whether the
// refinement solved. Returns the summed median reprojection error (pixels).
double refineSwarmRun(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                      std::vector<EyePose>& poses, int swarmRun, std::vector<PairLenses>& lens,
                      std::vector<bool>& solved, KeptRun& kept) {
  const std::string swarmLabel = "Swarm " + std::to_string(swarmRun + 1) + "/" + std::to_string(config.swarms);
  const double scoreByTheSearch = poses.at(0).score;
  // The refinement may move as far as the first stage could: the search's objective and the pixel error
  // can prefer different ends of the valley along which camera turn and shift trade off.
  const std::vector<PoseBox> boxes = buildStageRanges(poses, config.searchSpaceRange[0]);
  double coupledScore = 0.0;
  double refinedError = 0.0;
  for (std::size_t j = 0; j < poses.size(); ++j) {
    const RefinedSolution refined =
        refineSwarmPose(imageConfig(config, batch, j), batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                        referenceCamera, batch.testCameras[j], poses[j], boxes.at(j), batch.searchLens[j], swarmLabel,
                        std::cout);
    if (refined.solved) poses[j] = refined.pose;
    solved[j] = refined.solved;
    lens[j] = refined.lens;
    coupledScore += poses[j].score;
    refinedError += refined.solved ? refined.medianErrorAfter : refined.medianErrorBefore;
  }
  for (EyePose& pose : poses) pose.score = coupledScore;
  if (kept.runByScore < 0 || scoreByTheSearch < kept.scoreOfRunByScore) {
    kept.runByScore = swarmRun;
    kept.scoreOfRunByScore = scoreByTheSearch;
    kept.refinedErrorOfRunByScore = refinedError;
  }
  return refinedError;
}

// Corrects the batch's correspondences for the measured lenses; false when every one moves no pixel of
// the field of view by more than kSettledDistortion of its radius from the lens the search already used
// (nothing to search again).
bool correctForLens(Batch& batch, const std::vector<PairLenses>& lens, const CameraModel& referenceCamera) {
  bool moved = false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    if (lensDisplacement(lens.at(j), batch.searchLens[j]) > kSettledDistortion) moved = true;
  }
  if (!moved) return false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    undistortCorrespondences(batch.referenceSets[j], batch.testSets[j], batch.observed[j], referenceCamera,
                             batch.testCameras[j], lens[j]);
    batch.searchLens[j] = lens[j];
  }
  return true;
}

// Corrects the batch's correspondences for the lens measured at each image's RANSAC start, so that the
// first search already works on nearly pinhole points. A start estimated on distorted points is itself
// off, so the measure is taken again from the start on the corrected points, a few times at most,
// until the coefficient settles; the passes then correct what remains.
void correctForLensAtRansacStart(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera) {
  bool corrected = false;
  for (int round = 0; round < kRansacStartLensRounds; ++round) {
    std::vector<PairLenses> lens;
    for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
      const int index = static_cast<int>(j);
      const std::uint64_t seed = config.hasRandomSeed ? ransacSeed(config.randomSeed, 0, index) : ransacClockSeed();
      lens.push_back(lensAtRansacStart(config, batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                                       referenceCamera, batch.testCameras[j], initialLens(config), seed));
    }
    if (!correctForLens(batch, lens, referenceCamera)) break;
    corrected = true;
  }
  if (!corrected) return;
  std::cout << capitalisedLensText(batch.searchLens.at(0)) << " measured at the RANSAC start: the search works on the "
            << "corrected correspondences\n" << std::endl;
}

// The kept solutions refined once more, also from starts along the turn-and-shift valley, where a
// swarm run's single refinement can stop in the wrong one of two nearby minima. The solution changes
// only when the pixels agree better.
void refineKeptSolutions(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, KeptRun& kept) {
  const std::vector<PoseBox> boxes = buildStageRanges(kept.solutions, config.searchSpaceRange[0]);
  bool changed = false;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    const RefinedSolution refined =
        refineSwarmPose(imageConfig(config, batch, j), batch.observed[j], batch.referenceSets[j], batch.testSets[j],
                        referenceCamera, batch.testCameras[j], kept.solutions[j], boxes.at(j), kept.lens.at(j),
                        "kept solution", std::cout, true);
    if (refined.solved) kept.refined[j] = true;
    if (refined.solved && refined.improved) {
      kept.solutions[j] = refined.pose;
      kept.lens[j] = refined.lens;
      changed = true;
    }
  }
  if (!changed) return;
  const double score = coupledScore(config, batch, kept);
  for (EyePose& solution : kept.solutions) solution.score = score;
}

// Whether some test image of the batch has a lens of its own that the refinement estimates.
bool estimatesALens(const RunConfig& config, const Batch& batch) {
  return estimatesLens(config) ||
         (config.poseRefinement && std::find(batch.lensPerCamera.begin(), batch.lensPerCamera.end(), true) !=
                                       batch.lensPerCamera.end());
}

// The swarm runs of a batch. A lens misleads a search on distorted points; once the refinement has
// measured it, the search runs again on the points corrected for it, until it settles (at most
// kDistortionPasses passes, each correcting for what the one before measured best; the kept run is the
// best of all). With lensPerCamera: auto, the settled kept solution of each test image is then
// judged with a lens per camera (chooseLensPerCamera); where one lens explains its pixels clearly worse,
// the image takes a lens per camera and the passes start over on the points corrected for the lenses
// chosen. Returns, per test image, whether some stage of some swarm run scored it.
std::vector<bool> searchUntilTheLensSettles(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera,
                                            const PsoSettings& settings, KeptRun& kept) {
  std::vector<bool> scored;
  bool chosen = false;
  for (int pass = 1;; ++pass) {
    const std::vector<bool> scoredInPass = runSwarms(config, batch, referenceCamera, settings, kept);
    scored.resize(scoredInPass.size(), false);
    for (std::size_t j = 0; j < scored.size(); ++j) scored[j] = scored[j] || scoredInPass[j];
    if (estimatesALens(config, batch) && pass < kDistortionPasses &&
        correctForLens(batch, kept.passLens, referenceCamera)) {
      std::cout << capitalisedLensText(kept.passLens.at(0)) << ": searching again on the corrected correspondences (pass "
                << pass + 1 << "/" << kDistortionPasses << ")\n" << std::endl;
      continue;
    }
    if (chosen || !config.chooseLensPerCamera) break;
    chosen = true;
    if (!chooseLensPerCamera(config, batch, referenceCamera, kept) || !correctForLens(batch, kept.lens, referenceCamera)) break;
    std::cout << "A lens per camera: searching again on the correspondences corrected for it\n" << std::endl;
    pass = 0;
  }
  return scored;
}

// The run's settings as they hold for test image j of the batch: with a lens per camera where it has one.
RunConfig imageConfig(const RunConfig& config, const Batch& batch, std::size_t j) {
  RunConfig settings = config;
  settings.lensPerCamera = batch.lensPerCamera.at(j);
  return settings;
}

// With lensPerCamera: auto: each refined kept solution whose test image one lens for both cameras
// explains clearly worse than a lens per camera (chooseLensModel) takes the lens per camera, a follow-up
// visit on another device; its kept solution, lens and summed error become those of the lens per camera.
// One line per test image says what the choice found. Returns whether some image took a lens per camera.
bool chooseLensPerCamera(const RunConfig& config, Batch& batch, const CameraModel& referenceCamera, KeptRun& kept) {
  const std::vector<PoseBox> boxes = buildStageRanges(kept.solutions, config.searchSpaceRange[0]);
  bool changed = false;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    if (!kept.refined.at(j) || batch.lensPerCamera.at(j)) continue;
    const RefinementProblem problem = refinementProblem(config, batch.observed[j], referenceCamera,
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
    std::cout << line.str() << "\n" << std::endl;
  }
  if (!changed) return false;
  const double score = coupledScore(config, batch, kept);
  for (EyePose& solution : kept.solutions) solution.score = score;
  return true;
}

// The batch's coupled score: the sum of its images' mean kept distances, as the search's was.
double coupledScore(const RunConfig& config, const Batch& batch, const KeptRun& kept) {
  double score = 0.0;
  for (std::size_t j = 0; j < kept.solutions.size(); ++j) {
    score += solutionScore(config, kept.solutions[j], batch.testCameras[j], batch.referenceSets[j], batch.testSets[j]);
  }
  return score;
}

// One line when the refinement kept another swarm run than the search's score alone would have.
void reportKeptRun(const RunConfig& config, const KeptRun& kept) {
  if (kept.run < 0 || kept.run == kept.runByScore) return;
  std::cout << "Refinement kept swarm run " << kept.run + 1 << "/" << config.swarms << " (median reprojection error "
            << kept.refinedError << " px) where the search's score keeps " << kept.runByScore + 1 << "/"
            << config.swarms << " (" << kept.refinedErrorOfRunByScore << " px)\n" << std::endl;
}

// Stage s of swarm run r: the objective context of the batch and the PSO over all its test images.
void runStage(const RunConfig& config, const Batch& batch, std::vector<EyePose>& poses, int stage, int swarmRun,
              const PsoSettings& settings) {
  ObjectiveContext context;
  context.ranges = buildStageRanges(poses, config.searchSpaceRange.at(static_cast<std::size_t>(stage)));
  context.cameras = batch.testCameras;
  context.referenceImages = batch.referenceSets;
  context.testImages = batch.testSets;
  context.options = searchOptions(config);
  runPsoStage(context, config.psoGenerations[stage], config.psoParticles[stage], poses,
              std::to_string(stage + 1) + "/" + std::to_string(config.psoStages),
              std::to_string(swarmRun + 1) + "/" + std::to_string(config.swarms), settings);
}

// The verdict on each test image of the batch from the evidence of its kept result (verdict rule of
// pose/registration_verdict.h); a search that never scored says why it could not.
std::vector<TestVerdict> judgeBatch(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                                    const KeptRun& kept, const std::vector<bool>& scored) {
  VerdictTerms terms;
  terms.imageSidePx = std::max(referenceCamera.rows, referenceCamera.cols);
  terms.refinementAsked = config.poseRefinement;
  std::vector<TestVerdict> verdicts;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    TestVerdict verdict;
    verdict.testIndex = batch.testSets[j].imageNumber;
    verdict.evidence = measureEvidence(batch.observed[j], batch.testSets[j].sensorPoints, referenceCamera,
                                       batch.testCameras[j], kept.solutions[j], kept.lens.at(j), terms.imageSidePx);
    verdict.evidence.refined = kept.refined.at(j);
    verdict.evidence.scored = scored.at(j);
    verdict.evidence.plausibleStart = kept.starts.at(j) != StartOutcome::NoPlausibleStart;
    verdict.evidence.fieldOfView = !batch.blank.at(j);
    // The pose and eye, and every lens coefficient estimated for this image.
    terms.unknowns = kPoseDimensions + estimatedLensCoefficients(config, batch.lensPerCamera.at(j));
    const VerdictFinding finding = judgeRegistration(verdict.evidence, terms);
    verdict.verdict = finding.verdict;
    verdict.reason = finding.reason;
    if (verdict.reason == kNeverScoredReason) verdict.reason += ": " + unscoredReason(config, batch.testSets[j]);
    verdicts.push_back(verdict);
  }
  return verdicts;
}

// Why no pose in the search boxes of a test image got a finite score.
std::string unscoredReason(const RunConfig& config, const ImageSet& testSet) {
  const int count = testSet.sensorPoints.rows;
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    const float* point = testSet.sensorPoints.ptr<float>(i);
    if (std::isnan(point[0]) || std::isnan(point[1])) ++missing;
  }
  const int leftOut = count - keptCount(count, config.objFuncPercentage);
  std::ostringstream reason;
  if (missing > leftOut) {
    reason << missing << " of its " << count << " correspondences do not reach the eye model from the test image, "
           << "more than the " << leftOut << " that objFuncPercentage " << config.objFuncPercentage
           << " lets the score leave out";
  } else {
    reason << "no pose in its search boxes gave a finite score";
  }
  return reason.str();
}

// One line for a test image that is not registered or whose result is doubtful, counted in `summary`.
void reportVerdict(const RunConfig& config, const TestVerdict& verdict, RunSummary& summary) {
  const std::string image = imagePath(config, verdict.testIndex);
  if (verdict.verdict == Verdict::NotRegistered) {
    ++summary.unregisteredImages;
    std::cout << " --(!) Error: the test image " << image << " was not registered: " << verdict.reason
              << "; its result line holds nan and nothing is drawn for it" << std::endl;
  } else if (verdict.verdict == Verdict::Doubtful) {
    ++summary.doubtfulImages;
    std::cout << " --(!) Warning: the result of the test image " << image << " is doubtful: " << verdict.reason
              << std::endl;
  }
}

// lensText with a capital first letter, to open a line.
std::string capitalisedLensText(const PairLenses& lens) {
  std::string text = lensText(lens);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// "test image 3", or "the batch of test images 3 to 5".
std::string batchText(const RunConfig& config, int firstTest) {
  if (config.simultaneousTestImages == 1) return "test image " + std::to_string(firstTest);
  return "the batch of test images " + std::to_string(firstTest) + " to " +
         std::to_string(firstTest + config.simultaneousTestImages - 1);
}

ImageSet ReferenceLoader::load(const RunConfig& config) {
  if (!loaded_) {
    std::ostringstream printed;
    try {
      loadImageSet(set_, config.referenceImage, config, true, false, printed);
    } catch (...) {
      std::cout << printed.str() << std::flush;
      throw;
    }
    printed_ = printed.str();
    loaded_ = true;
  }
  std::cout << printed_ << std::flush;
  ImageSet copy = set_;
  copy.pixelPoints = cv::Mat();
  copy.sensorPoints = cv::Mat();
  return copy;
}

}  // namespace
}  // namespace veldor
