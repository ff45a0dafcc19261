#include "app/config_check.h"

#include "app/run_files.h"
#include "app/run_options.h"
#include "geometry/input_error.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <utility>

namespace veldor {

namespace {

// Throws the one-line message "Configuration error in <path>: <setting> is <value>; <reason>".
template <typename Value>
[[noreturn]] void reject(const std::string& path, const std::string& setting, Value value,
                         const std::string& reason) {
  std::ostringstream message;
  message << "Configuration error in " << path << ": " << setting << " is " << value << "; " << reason;
  throw InputError(message.str());
}

// Refuses a test range whose last batch reads an image index beyond the integer range: the
// batch starting at the last test image t reads t .. t + S - 1.
void checkTestImageRange(const RunConfig& config, const std::string& path) {
  const bool finalIsLast = config.finalTestImage >= config.initialTestImage;
  const std::int64_t last = finalIsLast ? config.finalTestImage : config.initialTestImage;
  const std::int64_t lastRead = last + config.simultaneousTestImages - 1;
  if (lastRead > INT_MAX) {
    reject(path, finalIsLast ? "finalTestImage" : "initialTestImage", last,
           "with simultaneousTestImages " + std::to_string(config.simultaneousTestImages) +
               " its batch reads test image " + std::to_string(lastRead) + ", beyond the largest index " +
               std::to_string(INT_MAX));
  }
}

// Refuses an angleStep too coarse for the registered images: the samples are about angleStep apart
// across a picture that spans about camera1FOV degrees, so fewer than kSamplesAcross of them would
// draw a few dots, or none.
void checkSamplingStep(const RunConfig& config, const std::string& path) {
  const OutputOptions& options = config.outputOptions;
  if (!options.outputProjectedImage && !options.outputSphereFloatPts && !options.outputImageFloatPts) return;
  constexpr float kSamplesAcross = 10.0f;
  const float coarsest = config.camera1FOV / kSamplesAcross;  // in floats, as both values were read
  if (config.angleStep > coarsest) {
    std::ostringstream reason;
    reason << "the registered images sample the eye every " << config.angleStep << " degrees, fewer than "
           << kSamplesAcross << " samples across camera1FOV " << config.camera1FOV
           << " degrees, and would be all but empty; use at most " << coarsest
           << " (or turn off outputProjectedImage, outputSphereFloatPts and outputImageFloatPts)";
    reject(path, "angleStep", config.angleStep, reason.str());
  }
}

// Under genericFolderName every test image writes the same case names in the one folder and reads
// the same point file: a run of more than one test image would overwrite its own registered images or
// register every image from one image's points.
void checkSharedFolderNames(const RunConfig& config, const std::string& path) {
  if (!config.genericFolderName) return;
  const std::int64_t first = std::min(config.initialTestImage, config.finalTestImage);
  const std::int64_t last = std::max<std::int64_t>(config.initialTestImage, config.finalTestImage) +
                            config.simultaneousTestImages - 1;
  if (last == first) return;
  const std::string images = "test images " + std::to_string(first) + " to " + std::to_string(last);
  const std::string remedy = ": register one test image per run, or set genericFolderName 0";
  if (config.externalRegistrPts) {
    reject(path, "genericFolderName", 1,
           "every test image then reads its correspondences from " + externalCorrespondencePath(config, 0) +
               ", so " + images + " would all be registered from the same points" + remedy);
  }
  const OutputOptions& options = config.outputOptions;
  if (options.outputProjectedImage || options.outputSphereFloatPts || options.outputImageFloatPts) {
    reject(path, "genericFolderName", 1,
           "every test image's registered image is then written as Result/Projected_2.png (its point lists as "
           "Projected_2.txt and Raytracing_2.txt), so " + images + " would overwrite each other's" + remedy);
  }
}

}  // namespace

void validateConfiguration(const RunConfig& config, const std::string& path) {
  if (config.simultaneousTestImages < 1) {
    reject(path, "simultaneousTestImages", config.simultaneousTestImages, "at least 1 test image per batch is needed");
  }
  checkTestImageRange(config, path);
  // A camera sees less than a half space; its focal length comes from the tangent of half the field.
  const std::pair<const char*, float> fieldsOfView[] = {{"camera1FOV", config.camera1FOV},
                                                        {"camera2FOV", config.camera2FOV}};
  for (const auto& [setting, degrees] : fieldsOfView) {
    if (!(degrees > 0.0f && degrees < 180.0f)) {
      reject(path, setting, degrees, "a field of view must lie between 0 and 180 degrees (both excluded)");
    }
  }
  for (int axis = 0; axis < 3 && config.initialEyeRadii.total() == 3; ++axis) {
    const float radius = config.initialEyeRadii.at<float>(axis);
    if (!(radius > 0.0f)) {
      reject(path, std::string("initialEyeRadii ") + "ABC"[axis], radius, "an eye radius must be greater than 0");
    }
  }
  if (!(config.lensToCorneaDistRefImg > 0.0f)) {
    reject(path, "lensToCorneaDistRefImg", config.lensToCorneaDistRefImg, "it must be greater than 0");
  }
  // The hemisphere sampling steps by angleStep; a step of 0 or less (or NaN) would never end.
  if (!(config.angleStep > 0.0f)) {
    reject(path, "angleStep", config.angleStep, "it must be greater than 0");
  }
  checkSamplingStep(config, path);
  if (config.swarms < 1) reject(path, "swarms", config.swarms, "at least 1 swarm run is needed");
  checkStageCount(config.psoStages, path);
  for (int stage = 0; stage < config.psoStages; ++stage) {
    const std::string k = std::to_string(stage + 1);
    if (config.psoGenerations[stage] < 0) {
      reject(path, "psoGenerations" + k, config.psoGenerations[stage], "a stage runs 0 or more generations");
    }
    if (config.psoParticles[stage] < 1) {
      reject(path, "psoParticles" + k, config.psoParticles[stage], "a stage needs at least 1 particle");
    }
  }
  // The objective keeps this fraction of the correspondences: none would leave nothing to score.
  const std::string searchProblem = searchOptions(config).validate();
  if (!searchProblem.empty()) reject(path, "objFuncPercentage", config.objFuncPercentage, searchProblem);
  const int controlPoints = config.outputOptions.outputControlPts;
  if (controlPoints < 0 || controlPoints > 2) {
    reject(path, "outputControlPts", controlPoints,
           "it must be 0 (none), 1 (read from the controlPts files) or 2 (found automatically)");
  }
  checkSharedFolderNames(config, path);
}

void checkStageCount(int psoStages, const std::string& path) {
  if (psoStages > kMaxPsoStages) {
    reject(path, "psoStages", psoStages,
           "at most " + std::to_string(kMaxPsoStages) + " stages are supported");
  }
}

}  // namespace veldor
