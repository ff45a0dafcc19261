#include "app/registration_run.h"

#include "app/run_lines.h"
#include "app/input_check.h"
#include "app/interruption.h"
#include "app/library_failure.h"
#include "app/memory_estimate.h"
#include "app/projection_files.h"
#include "app/registration_app.h"
#include "app/result_writers.h"
#include "app/run_files.h"
#include "app/run_folder.h"
#include "app/run_images.h"
#include "app/run_options.h"
#include "geometry/camera_model.h"
#include "geometry/input_error.h"
#include "io/output_file.h"
#include "io/point_files.h"
#include "imaging/field_of_view.h"
#include "io/verdict_file.h"
#include "registration/register_pairs.h"

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace veldor {

namespace {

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

// The test images of a batch as loaded: images and masks for the drawings, cameras, and what the
// registration takes.
struct Batch {
  std::vector<ImageSet> referenceSets;
  std::vector<ImageSet> testSets;
  std::vector<PairInput> pairs;
};

void checkMemory(const RunConfig& config, const ImageSizes& sizes);
CameraModel fundusCamera(const RunConfig& config, float fovDegrees, const ImageSet& set, const std::string& path);
std::unique_ptr<FolderLock> prepareOutputFolder(RunConfig& config);
void writeReferenceThroughTheStartingEye(const RunConfig& config, const CameraModel& referenceCamera,
                                         const ImageSet& reference);
Batch loadBatch(const RunConfig& config, int firstTest, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures);
void writeSearchRecords(const RunConfig& config, const BatchRegistration& registered);
void writeBatch(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                const BatchRegistration& registered, RunSummary& summary);
TestVerdict testVerdict(const PairRegistration& pair);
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
  writeReferenceThroughTheStartingEye(config, referenceCamera, reference);

  if (config.initialTestImage > config.finalTestImage) std::swap(config.initialTestImage, config.finalTestImage);

  const RegistrationOptions options = registrationOptions(config, settings, &std::cout);
  RunSummary summary;
  ReferenceLoader references;
  ReferenceFeatureCache referenceFeatures;
  // Counted in 64 bits: a range ending at 2147483647 would step past the int range after its last batch.
  for (std::int64_t first = config.initialTestImage; first <= config.finalTestImage; ++first) {
    const int t = static_cast<int>(first);
    const std::string batch = batchText(config, t);
    const Batch loaded = explainFailures("load and match " + batch,
                                         [&] { return loadBatch(config, t, references, referenceFeatures); });
    const BatchRegistration registered =
        explainFailures("register " + batch, [&] { return registerPairs(loaded.pairs, referenceCamera, options); });
    writeSearchRecords(config, registered);
    writeBatch(config, loaded, referenceCamera, registered, summary);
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

// The reference image through the starting eye (the neutral pose), as the run's first drawings.
void writeReferenceThroughTheStartingEye(const RunConfig& config, const CameraModel& referenceCamera,
                                         const ImageSet& reference) {
  EyePose neutralPose = initialEyePose(config.initialEyeRadii);
  neutralPose.score = 0.0;
  neutralPose.error = 0.0f;
  std::ostringstream angleStep;
  angleStep << config.angleStep;
  explainFailures("write the reference image through the starting eye with angleStep " + angleStep.str(), [&] {
    return writeProjectionOutputs(makeRegistrationCase(referenceCamera, neutralPose, reference.image, reference.mask,
                                                       referenceCaseName(config)),
                                  referenceCamera, config);
  });
}

// The images, cameras and correspondences of test images firstTest .. firstTest + S - 1.
Batch loadBatch(const RunConfig& config, int firstTest, ReferenceLoader& references,
                ReferenceFeatureCache& referenceFeatures) {
  Batch batch;
  for (int j = 0; j < config.simultaneousTestImages; ++j) {
    ImageSet referenceSet = references.load(config);
    ImageSet testSet;
    loadImageSet(testSet, firstTest + j, config, false, false);
    PairInput pair;
    pair.imageNumber = testSet.imageNumber;
    // A test photograph that shows nothing (black, or blank below the mask threshold) has no field of
    // view; it is not registered and the run goes on. Its camera is set up over the whole frame, where no
    // feature is found. An empty mask file given by the user stays an input error.
    pair.fieldOfView = config.externalMasks || fieldOfViewExtent(testSet.mask) != 0;
    const std::string testPath = imagePath(config, firstTest + j);
    pair.testCamera =
        pair.fieldOfView ? fundusCamera(config, config.camera2FOV, testSet, testPath)
                         : buildCameraModel(config.camera2FOV, config.lensToCorneaDistRefImg, kPixelSize, testSet.image,
                                            cv::Mat(testSet.mask.size(), CV_8UC1, cv::Scalar(255)), testPath);
    pair.correspondences = findCorrespondences(referenceSet, testSet, config, &referenceFeatures);
    batch.referenceSets.push_back(referenceSet);
    batch.testSets.push_back(testSet);
    batch.pairs.push_back(pair);
  }
  return batch;
}

// What the search found on the way: each correspondence file (the pairs as the cameras saw them), every
// RANSAC start tried and every swarm run's result, in the order they were found.
void writeSearchRecords(const RunConfig& config, const BatchRegistration& registered) {
  for (const PairRegistration& pair : registered.pairs) {
    writeCorrespondences(pair.observed, correspondenceOutputPath(config, pair.imageNumber));
  }
  for (const FoundPose& start : registered.ransacStarts) {
    appendResultLine("RANSAC_results.txt", start.pose, start.imageNumber, config);
  }
  for (const FoundPose& result : registered.swarmResults) {
    appendResultLine("allresults.txt", result.pose, result.imageNumber, config);
  }
}

// The verdict on each test image of the batch, printed and counted, then its results, lens and verdict
// lines: a test image that is not registered gets a result line of nan, no drawings and no lens line.
void writeBatch(const RunConfig& config, const Batch& batch, const CameraModel& referenceCamera,
                const BatchRegistration& registered, RunSummary& summary) {
  std::vector<EyePose> solutions;
  std::vector<PairLenses> lens;
  std::vector<Verdict> verdicts;
  std::vector<CameraModel> testCameras;
  for (const PairInput& pair : batch.pairs) testCameras.push_back(pair.testCamera);
  std::vector<TestVerdict> lines;
  for (const PairRegistration& pair : registered.pairs) {
    lines.push_back(testVerdict(pair));
    reportVerdict(config, lines.back(), summary);
    solutions.push_back(pair.pose);
    lens.push_back(pair.lens);
    verdicts.push_back(pair.verdict.verdict);
  }
  explainFailures("write the results of " + batchText(config, batch.pairs.at(0).imageNumber), [&] {
    return writeBatchResults(config, solutions, referenceCamera, testCameras, batch.referenceSets,
                             batch.testSets, lens, verdicts);
  });
  for (std::size_t j = 0; j < registered.pairs.size(); ++j) {
    const PairRegistration& pair = registered.pairs[j];
    // No lens lies behind a result that was not given.
    if ((config.poseRefinement || config.hasLensDistortion) && pair.verdict.verdict != Verdict::NotRegistered) {
      appendDistortionLine(config, pair.imageNumber, pair.lens);
    }
    appendVerdictLine(config, lines[j]);
  }
}

// The verdict file's line of a test image.
TestVerdict testVerdict(const PairRegistration& pair) {
  TestVerdict verdict;
  verdict.testIndex = pair.imageNumber;
  verdict.verdict = pair.verdict.verdict;
  verdict.evidence = pair.evidence;
  verdict.reason = pair.verdict.reason;
  return verdict;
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
