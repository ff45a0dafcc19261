#include "app/registration_run.h"

#include "app/registration_app.h"
#include "app/result_writers.h"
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
};

void checkPointFilesAreReadable(const RunConfig& config);
void prepareOutputFolder(RunConfig& config);
void createFolder(const std::string& path);
EyePose defaultStartPose(const RunConfig& config);
Batch loadBatch(RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures);
bool runSwarms(RunConfig& config, const Batch& batch, const CameraModel& referenceCamera, const PsoSettings& settings);
bool runStage(RunConfig& config, const Batch& batch, std::vector<EyePose>& poses, int stage, int swarmRun,
              const PsoSettings& settings);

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
  ReferenceFeatureCache referenceFeatures;
  for (int t = config.initialTestImage; t <= config.finalTestImage; ++t) {
    const Batch batch = loadBatch(config, t, referenceCamera, references, referenceFeatures);
    allLinesWritten = runSwarms(config, batch, referenceCamera, settings) && allLinesWritten;
    allLinesWritten = writeBatchResults(config, referenceCamera, batch.testCameras, batch.referenceSets,
                                        batch.testSets) && allLinesWritten;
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
Batch loadBatch(RunConfig& config, int firstTest, const CameraModel& referenceCamera, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures) {
  Batch batch;
  config.solutions.clear();
  for (int j = 0; j < config.simultaneousTestImages; ++j) {
    ImageSet referenceSet = references.load(config);
    ImageSet testSet;
    loadImageSet(testSet, firstTest + j, config, false, false);
    const CameraModel testCamera = buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize,
                                                    testSet.image, testSet.mask, imagePath(config, firstTest + j));
    findCorrespondences(referenceSet, testSet, referenceCamera, testCamera, config, &referenceFeatures);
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
               const PsoSettings& settings) {
  bool allLinesWritten = true;
  std::vector<EyePose> poses;
  for (int r = 0; r < config.swarms; ++r) {
    poses.clear();
    for (std::size_t j = 0; j < batch.testSets.size(); ++j) {
      poses.push_back(defaultStartPose(config));
      allLinesWritten = ransacInitialisation(batch.referenceSets[j], batch.testSets[j], referenceCamera,
                                             batch.testCameras[j], config, poses[j]) && allLinesWritten;
    }
    if (config.psoStages == 0) {
      config.solutions = poses;
      continue;
    }
    for (int s = 0; s < config.psoStages; ++s) {
      config.stageRanges = buildStageRanges(poses, config, s);
      allLinesWritten = runStage(config, batch, poses, s, r, settings) && allLinesWritten;
    }
  }
  return allLinesWritten;
}

// Stage s of swarm run r; after the last stage the poses go to the all-results file and replace the
// solutions when the first test image scored strictly lower.
bool runStage(RunConfig& config, const Batch& batch, std::vector<EyePose>& poses, int stage, int swarmRun,
              const PsoSettings& settings) {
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

  bool allLinesWritten = true;
  for (std::size_t j = 0; j < poses.size(); ++j) {
    allLinesWritten = appendResultLine("allresults.txt", poses[j], batch.testSets[j].imageNumber, config) &&
                      allLinesWritten;
  }
  if (config.solutions.at(0).score > poses.at(0).score) config.solutions = poses;
  return allLinesWritten;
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
