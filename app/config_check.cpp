#include "app/config_check.h"

#include "app/run_files.h"
#include "app/run_options.h"
#include "io/setting_table.h"
#include "io/setting_values.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <utility>

namespace veldor {

namespace {

// Throws the one-line message "Configuration error in <path>: <setting> is <value>; <reason>".
template <typename Value>
[[noreturn]] void reject(const std::string& path, const SettingField& setting, Value value, const std::string& reason) {
  std::ostringstream text;
  text << value;
  rejectSetting(path, settingName(setting), text.str(), reason);
}

// The objective keeps objFuncPercentage of the correspondences: none would leave nothing to score.
void checkSearchOptions(const RunConfig& config, const std::string& path) {
  const std::string problem = searchOptions(config).validate();
  if (!problem.empty()) reject(path, &RunConfig::objFuncPercentage, config.objFuncPercentage, problem);
}

// Refuses a test range whose last batch reads an image index beyond the integer range: the
// batch starting at the last test image t reads t .. t + S - 1.
void checkTestImageRange(const RunConfig& config, const std::string& path) {
  const bool finalIsLast = config.finalTestImage >= config.initialTestImage;
  const std::int64_t last = finalIsLast ? config.finalTestImage : config.initialTestImage;
  const std::int64_t lastRead = last + config.simultaneousTestImages - 1;
  if (lastRead > INT_MAX) {
    reject(path, finalIsLast ? &RunConfig::finalTestImage : &RunConfig::initialTestImage, last,
           "with " + settingName(&RunConfig::simultaneousTestImages) + " " + std::to_string(config.simultaneousTestImages) +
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
           << kSamplesAcross << " samples across " << settingName(&RunConfig::camera1FOV) << " " << config.camera1FOV
           << " degrees, and would be all but empty; use at most " << coarsest << " (or turn off "
           << settingName(&OutputOptions::outputProjectedImage) << ", "
           << settingName(&OutputOptions::outputSphereFloatPts) << " and "
           << settingName(&OutputOptions::outputImageFloatPts) << ")";
    reject(path, &RunConfig::angleStep, config.angleStep, reason.str());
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
  const std::string remedy =
      ": register one test image per run, or set " + settingName(&RunConfig::genericFolderName) + " 0";
  if (config.externalRegistrPts) {
    reject(path, &RunConfig::genericFolderName, 1,
           "every test image then reads its correspondences from " + externalCorrespondencePath(config, 0) +
               ", so " + images + " would all be registered from the same points" + remedy);
  }
  const OutputOptions& options = config.outputOptions;
  if (options.outputProjectedImage || options.outputSphereFloatPts || options.outputImageFloatPts) {
    reject(path, &RunConfig::genericFolderName, 1,
           "every test image's registered image is then written as Result/Projected_2.png (its point lists as "
           "Projected_2.txt and Raytracing_2.txt), so " + images + " would overwrite each other's" + remedy);
  }
}

}  // namespace

void validateConfiguration(const RunConfig& config, const std::string& path) {
  // Every setting in the order of the file, each stage's settings for the stages that run; the checks
  // of settings that depend on others follow the setting they name.
  const std::vector<Setting>& settings = configurationSettings();
  for (std::size_t row = 0; row < settings.size();) {
    if (settings[row].placement == Placement::Optional) break;
    if (settings[row].placement == Placement::Fixed) {
      const Setting& setting = settings[row++];
      checkSettingRange(setting, config, 0, path);
      if (setting.field == SettingField(&RunConfig::simultaneousTestImages)) checkTestImageRange(config, path);
      if (setting.field == SettingField(&RunConfig::angleStep)) checkSamplingStep(config, path);
      if (setting.field == SettingField(&RunConfig::objFuncPercentage)) checkSearchOptions(config, path);
      continue;
    }
    std::size_t end = row;
    while (end < settings.size() && settings[end].placement == Placement::PerStage) ++end;
    for (int stage = 0; stage < config.psoStages; ++stage) {
      for (std::size_t k = row; k < end; ++k) checkSettingRange(settings[k], config, stage, path);
    }
    row = end;
  }
  checkSharedFolderNames(config, path);
}

}  // namespace veldor
