#include "app/registration_run.h"

#include "app/distortion_file.h"
#include "app/observed_correspondences.h"
#include "app/registration_app.h"
#include "app/result_writers.h"
#include "app/run_seeds.h"
#include "app/swarm_refinement.h"
#include "geometry/camera_model.h"
#include "geometry/input_error.h"
#include "geometry/point_files.h"
#include "geometry/projection_outputs.h"
#include "geometry/result_line.h"
#include "imaging/correspondences.h"
#include "imaging/image_loading.h"
#include "pose/objective.h"
#include "pose/ransac_initialisation.h"
#include "pose/stage_ranges.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace veldor {

void RegistrationApp::runRegistration() { runRegistrationWith(config, configPath, PsoSettings{}); }

namespace {

constexpr float kPixelSize = 0.001f;
constexpr int kDistortionPasses = 3;        // searches per batch at most, with refinement
constexpr double kSettledDistortion = 0.002;  // a lens coefficient that moved less has settled
constexpr double kUnevaluatedScore = 50000.0;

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
  std::vector<double> searchK1;                   // lens coefficient the search's points are corrected for
};

// The kept swarm run of a batch: config.solutions, with what the refinement found for it.
struct KeptRun {
  std::vector<double> k1;           // lens coefficient per test image (0 without refinement)
  double refinedError = 0.0;        // summed median reprojection error of the kept run (pixels)
  int run = -1;                     // the kept swarm run
  int runByScore = -1;              // the run the search's score alone would keep
  double scoreOfRunByScore = 0.0;
  double refinedErrorOfRunByScore = 0.0;
};

void checkPointFilesAreReadable(const RunConfig& config);
void prepareOutputFolder(RunConfig& config);
void createFolder(const std::string& path);
EyePose defaultStartPose(const RunConfig& config);
Batch loadBatch(RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references);
bool runSwarms(RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, const PsoSettings& settings,
               KeptRun& kept);
bool runStage(RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, std::vector<EyePose>& poses,
              int stage, int swarmRun, const PsoSettings& settings, KeptRun& kept);
void reportKeptRun(const RunConfig& config, const KeptRun& kept);
bool correctForLens(Batch& batch, const std::vector<double>& k1, const CameraModel& referenceCamera);

}  // namespace

void runRegistrationWith(RunConfig& config, const std::string& configPath, const PsoSettings& settings) {
  const auto start = std::chrono::steady_clock::now();
  checkPointFilesAreReadable(config);
  prepareOutputFolder(config);
  copyFile(configPath, config.outputFolder + "/config_parameters.cfg");

  ImageSet reference;
  loadImageSet(reference, config.referenceImage, config, true, true);
  const CameraModel referenceCamera =
      buildCameraModel(config.camera1FOV, config.lensToCorneaDistRefImg, kPixelSize, reference.image, reference.mask,
                       imagePath(config, config.referenceImage));

  const int simultaneous = config.simultaneousTestImages;
  config.stageRanges =
      buildStageRanges(std::vector<EyePose>(std::max(simultaneous, 0), defaultStartPose(config)), config, 0);

  EyePose neutralPose = defaultStartPose(config);
  neutralPose.score = 0.0;
  neutralPose.error = 0.0f;
  writeProjectionOutputs(makeRegistrationCase(config, referenceCamera, neutralPose, reference.image, reference.mask,
                                              referenceCaseName(config)),
                         referenceCamera);

  if (config.initialTestImage > config.finalTestImage) std::swap(config.initialTestImage, config.finalTestImage);

  bool allLinesWritten = true;
  ReferenceLoader references;
  for (int t = config.initialTestImage; t <= config.finalTestImage; ++t) {
    Batch batch = loadBatch(config, t, referenceCamera, references);
    KeptRun kept;
    for (int pass = 1;; ++pass) {
      allLinesWritten = runSwarms(config, batch, referenceCamera, settings, kept) && allLinesWritten;
      if (!config.poseRefinement || config.hasLensDistortion || pass == kDistortionPasses) break;
      // The lens misleads a search on distorted points; once the refinement has measured it, the
      // search runs again on the points corrected for it, until the coefficient settles.
      if (!correctForLens(batch, kept.k1, referenceCamera)) break;
      std::cout << "Lens k1 " << kept.k1.at(0) << ": searching again on the corrected correspondences (pass "
                << pass + 1 << "/" << kDistortionPasses << ")\n" << std::endl;
    }
    if (config.poseRefinement) reportKeptRun(config, kept);
    allLinesWritten = writeBatchResults(config, referenceCamera, batch.testCameras, batch.referenceSets,
                                        batch.testSets, kept.k1) && allLinesWritten;
    if (config.poseRefinement || config.hasLensDistortion) {
      for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
        allLinesWritten =
            appendDistortionLine(config, batch.testSets[j].imageNumber, kept.k1.at(j)) && allLinesWritten;
      }
    }
  }

  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::cout << executionTimeMessage(milliseconds) << "\n" << std::endl;
  writeExecutionTime(config, milliseconds);

  if (!allLinesWritten) throw InputError("Some results could not be written (see the messages above)");
}

namespace {

// Every point file the run will read must open before any work starts, so a missing one stops the run
// before hours of searching instead of at its batch.
void checkPointFilesAreReadable(const RunConfig& config) {
  const int first = std::min(config.initialTestImage, config.finalTestImage);
  const int last = std::max(config.initialTestImage, config.finalTestImage) + config.simultaneousTestImages - 1;
  for (int test = first; test <= last; ++test) {
    std::vector<std::string> paths;
    if (config.externalRegistrPts) paths.push_back(externalCorrespondencePath(config, test));
    if (config.outputOptions.outputControlPts == 1) paths.push_back(externalControlPointsPath(config, test));
    for (const std::string& path : paths) {
      if (!std::ifstream(path)) throw InputError(readErrorMessage(path));
    }
  }
}

// "Result" under genericFolderName, else the composed folder below outputBaseName; one level each.
void prepareOutputFolder(RunConfig& config) {
  if (config.genericFolderName) {
    config.outputFolder = "Result";
  } else if (!config.outputBaseName.empty()) {
    createFolder(config.outputBaseName);
  }
  createFolder(config.outputFolder);
}

void createFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (std::filesystem::is_directory(path)) return;
  throw InputError(" --(!) Cannot create the output folder " + path +
                   (error ? ": " + error.message() : std::string(": a file of that name is in the way")));
}

// Translation, rotation and ellipsoid rotation zero, the initial radii, not evaluated yet.
EyePose defaultStartPose(const RunConfig& config) {
  return makeEyePose(config.zeroVector3, config.zeroVector3, config.initialEyeRadii, config.zeroVector3,
                     kUnevaluatedScore, static_cast<float>(kUnevaluatedScore));
}

// The sets, cameras and correspondences of test images firstTest .. firstTest + S - 1; the solutions
// start as default start poses.
Batch loadBatch(RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references) {
  Batch batch;
  config.solutions.clear();
  for (int j = 0; j < config.simultaneousTestImages; ++j) {
    ImageSet referenceSet = references.load(config);
    ImageSet testSet;
    loadImageSet(testSet, firstTest + j, config, false, false);
    const CameraModel testCamera = buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize,
                                                    testSet.image, testSet.mask, imagePath(config, firstTest + j));
    findCorrespondences(referenceSet, testSet, referenceCamera, testCamera, config);
    batch.observed.push_back(observedCorrespondences(referenceSet, testSet, referenceCamera, testCamera));
    batch.searchK1.push_back(config.hasLensDistortion ? config.lensDistortion : 0.0);
    if (config.hasLensDistortion) {
      // A calibrated lens: the search itself works on pinhole points.
      undistortCorrespondences(referenceSet, testSet, batch.observed.back(), referenceCamera, testCamera,
                               config.lensDistortion);
    }
    if (referenceSet.pixelPoints.rows == 0) {
      std::cout << " --(!) Warning: no correspondences between the reference image "
                << imagePath(config, config.referenceImage) << " and the test image "
                << imagePath(config, firstTest + j) << "; its pose cannot be estimated from them" << std::endl;
    }
    batch.referenceSets.push_back(referenceSet);
    batch.testSets.push_back(testSet);
    batch.testCameras.push_back(testCamera);
    config.solutions.push_back(defaultStartPose(config));
  }
  return batch;
}

// The swarm runs of one batch: RANSAC starts, then the PSO stages; config.solutions keeps the run
// whose first test image scored lowest. Returns false when a result line could not be written.
bool runSwarms(RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
               const PsoSettings& settings, KeptRun& kept) {
  bool allLinesWritten = true;
  if (kept.k1.empty()) kept.k1.assign(batch.testSets.size(), config.hasLensDistortion ? config.lensDistortion : 0.0);
  std::vector<EyePose> poses;
  for (int r = 0; r < config.swarms; ++r) {
    poses.clear();
    for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
      poses.push_back(defaultStartPose(config));
      const std::optional<std::uint64_t> seed =
          config.hasRandomSeed ? std::optional<std::uint64_t>(ransacSeed(config.randomSeed, r, static_cast<int>(j)))
                               : std::nullopt;
      allLinesWritten = ransacInitialisation(batch.referenceSets[j], batch.testSets[j], referenceCamera,
                                             batch.testCameras[j], config, poses[j], seed) && allLinesWritten;
    }
    if (config.psoStages == 0) {
      config.solutions = poses;
      continue;
    }
    for (int s = 0; s < config.psoStages; ++s) {
      config.stageRanges = buildStageRanges(poses, config, s);
      PsoSettings stageSettings = settings;
      if (config.hasRandomSeed && !stageSettings.seedSource) {
        stageSettings.seedSource = fixedSeeds(swarmSeeds(config.randomSeed, r, s, static_cast<int>(poses.size())));
      }
      allLinesWritten = runStage(config, batch, referenceCamera, poses, s, r, stageSettings, kept) && allLinesWritten;
    }
  }
  return allLinesWritten;
}

// Stage s of swarm run r; after the last stage the poses go to the all-results file and replace the
// solutions when the first test image scored strictly lower.
bool runStage(RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, std::vector<EyePose>& poses,
              int stage, int swarmRun, const PsoSettings& settings, KeptRun& kept) {
  ObjectiveContext context;
  context.ranges = config.stageRanges;
  context.cameras = batch.testCameras;
  context.referenceImages = batch.referenceSets;
  context.testImages = batch.testSets;
  context.config = config;
  runPsoStage(context, config.psoGenerations[stage], config.psoParticles[stage], poses,
              std::to_string(stage + 1) + "/" + std::to_string(config.psoStages),
              std::to_string(swarmRun + 1) + "/" + std::to_string(config.swarms), settings);
  if (stage + 1 != config.psoStages) return true;

  const std::string swarmLabel = std::to_string(swarmRun + 1) + "/" + std::to_string(config.swarms);
  std::vector<double> k1(poses.size(), config.hasLensDistortion ? config.lensDistortion : 0.0);
  double refinedError = 0.0;
  if (config.poseRefinement) {
    // Every swarm's best pose, refined on the pixel error; the batch's coupled score is the sum of the
    // refined poses' scores, as the search's was the sum of its swarms'.
    const double scoreByTheSearch = poses.at(0).score;
    double coupledScore = 0.0;
    for (std::size_t j = 0; j < poses.size(); ++j) {
      const RefinedSolution refined =
          refineSwarmPose(config, batch.observed[j], batch.referenceSets[j], batch.testSets[j], referenceCamera,
                          batch.testCameras[j], poses[j], config.stageRanges.at(j), batch.searchK1[j], swarmLabel,
                          std::cout);
      if (refined.solved) poses[j] = refined.pose;
      k1[j] = refined.k1;
      coupledScore += poses[j].score;
      refinedError += refined.solved ? refined.medianErrorAfter : refined.medianErrorBefore;
    }
    for (EyePose& pose : poses) pose.score = coupledScore;
    if (kept.runByScore < 0 || scoreByTheSearch < kept.scoreOfRunByScore) {
      kept.runByScore = swarmRun;
      kept.scoreOfRunByScore = scoreByTheSearch;
      kept.refinedErrorOfRunByScore = refinedError;
    }
  }

  bool allLinesWritten = true;
  for (std::size_t j = 0; j < poses.size(); ++j) {
    allLinesWritten = appendResultLine("allresults.txt", poses[j], batch.testSets[j].imageNumber, config) &&
                      allLinesWritten;
  }
  // With refinement the run whose refined poses explain the pixels best is kept; without it, the run
  // whose first test image scored lowest.
  const bool better = config.poseRefinement ? (kept.run < 0 || refinedError < kept.refinedError)
                                            : config.solutions.at(0).score > poses.at(0).score;
  if (better) {
    config.solutions = poses;
    kept.k1 = k1;
    kept.refinedError = refinedError;
    kept.run = swarmRun;
  }
  return allLinesWritten;
}

// Corrects the batch's correspondences for the measured lens coefficients; false when every one is
// within kSettledDistortion of the coefficient the search already used (nothing to search again).
bool correctForLens(Batch& batch, const std::vector<double>& k1, const CameraModel& referenceCamera) {
  bool moved = false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    if (std::abs(k1.at(j) - batch.searchK1[j]) > kSettledDistortion) moved = true;
  }
  if (!moved) return false;
  for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
    undistortCorrespondences(batch.referenceSets[j], batch.testSets[j], batch.observed[j], referenceCamera,
                             batch.testCameras[j], k1[j]);
    batch.searchK1[j] = k1[j];
  }
  return true;
}

// One line when the refinement kept another swarm run than the search's score alone would have.
void reportKeptRun(const RunConfig& config, const KeptRun& kept) {
  if (kept.run < 0 || kept.run == kept.runByScore) return;
  std::cout << "Refinement kept swarm run " << kept.run + 1 << "/" << config.swarms << " (median reprojection error "
            << kept.refinedError << " px) where the search's score keeps " << kept.runByScore + 1 << "/"
            << config.swarms << " (" << kept.refinedErrorOfRunByScore << " px)\n" << std::endl;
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
