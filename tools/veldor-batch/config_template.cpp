/*
 * Reads a veldor configuration template and derives one configuration per pair task from it.
 * readTemplate reads and validates the text through veldor's reader, keeps the reader's "--(!)"
 * warnings, rejects settings that need a file per pair, and collects notes on what tasks will
 * change. taskRecord overrides the settings a task fixes: its folder layout, masks, control
 * points, outputs, field of view and lens. taskConfiguration writes that record as text and reads
 * both texts back. Apart from the task's own settings, the echoes must hold the same lines;
 * otherwise it throws naming the template setting that would be lost.
 */
#include "tools/veldor-batch/config_template.h"

#include "app/config_check.h"
#include "io/config_reader.h"
#include "io/config_writer.h"
#include "io/setting_table.h"
#include "geometry/input_error.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace veldor::batch {

namespace {

RunConfig readConfigurationText(const std::string& text, const std::string& source, std::string* echo);
std::vector<std::string> comparableEcho(const std::string& echo, const std::set<std::string>& setByTask);
std::vector<std::string> templateNotes(const RunConfig& config, bool rayTracedOutputs);

}  // namespace

BatchTemplate readTemplate(const std::string& path, bool rayTracedOutputs) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::ostringstream text;
  text << file.rdbuf();
  BatchTemplate batchTemplate;
  batchTemplate.path = path;
  batchTemplate.text = text.str();
  std::string echo;
  batchTemplate.config = readConfigurationText(batchTemplate.text, path, &echo);
  std::istringstream lines(echo);
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find_first_not_of(" \t");
    // The reader's warnings are kept with their leading blanks trimmed.
    if (first != std::string::npos && line.compare(first, 5, "--(!)") == 0) batchTemplate.warnings.push_back(line.substr(first));
  }
  batchTemplate.rayTracedOutputs = rayTracedOutputs;
  const RunConfig& config = batchTemplate.config;
  // Checked after parsing, so the reader's own errors about the file come first.
  if (config.externalRegistrPts)
    throw InputError(path + ": externalRegistrPts 1 reads a point-pair file for every pair, which a batch cannot "
                            "give; set it to 0 (the batch registers from automatic correspondences)");
  if (config.externalFeaturesMasks)
    throw InputError(path + ": externalFeaturesMasks 1 reads a feature mask for every image, which a batch cannot "
                            "give; set it to 0");
  batchTemplate.notes = templateNotes(config, rayTracedOutputs);
  return batchTemplate;
}

RunConfig taskRecord(const BatchTemplate& batchTemplate, const TaskSettings& settings) {
  RunConfig config = batchTemplate.config;
  // The task reads its images from its own folder, with body name "img", reference 0 and tests 1
  // through settings.tests.
  config.imageFolder = ".";
  config.imageBodyName = "img";
  config.imageExtension = settings.extension;
  config.initialTestImage = 1;
  config.finalTestImage = settings.tests;
  config.simultaneousTestImages = 1;
  config.referenceImage = 0;
  config.externalMasks = settings.masks;
  // A task with masks always uses "mask_"; otherwise the template's mask name is kept, or "mask_"
  // when it has none.
  config.mask = settings.masks ? "mask_" : (config.mask.empty() ? "mask_" : config.mask);
  config.outputFolderName = "out";
  OutputOptions& outputs = config.outputOptions;
  // Ray-traced outputs are dropped unless the plan asked to keep them.
  if (!batchTemplate.rayTracedOutputs) {
    outputs.outputProjectedImage = false;
    outputs.outputSphereFloatPts = false;
    outputs.outputImageFloatPts = false;
  }
  if (settings.controlPoints) {
    outputs.outputControlPts = 1;
    config.controlPts = "control_points";
  } else if (outputs.outputControlPts == 1) {
    outputs.outputControlPts = 0;
  }
  config.genericFolderName = false;
  // veldor draws the report's pictures of each pair unless the template says otherwise.
  if (!config.hasOutputCheckPictures) config.outputCheckPictures = true;
  if (!settings.fov.empty()) {
    // The field of view is read as an integer, so "45" becomes 45.0.
    config.camera1FOV = static_cast<float>(std::stoi(settings.fov));
    config.camera2FOV = config.camera1FOV;
  }
  if (settings.hasLens) {
    config.hasLensDistortion = true;
    config.lensDistortion = static_cast<float>(settings.lens.k1);
    config.hasLensDistortionK2 = true;
    config.lensDistortionK2 = static_cast<float>(settings.lens.k2);
  }
  return config;
}

std::string taskConfiguration(const BatchTemplate& batchTemplate, const TaskSettings& settings) {
  const std::string text = configurationText(taskRecord(batchTemplate, settings));
  // Every setting the task does not set must read back as the template's: a setting the writer does
  // not know (an entry added to veldor's reader later) would otherwise be dropped without a word.
  std::set<std::string> setByTask;
  for (const SettingField& field :
       {SettingField(&RunConfig::imageFolder), SettingField(&RunConfig::imageBodyName),
        SettingField(&RunConfig::imageExtension), SettingField(&RunConfig::initialTestImage),
        SettingField(&RunConfig::finalTestImage), SettingField(&RunConfig::simultaneousTestImages),
        SettingField(&RunConfig::referenceImage), SettingField(&RunConfig::externalMasks),
        SettingField(&RunConfig::mask), SettingField(&RunConfig::outputFolderName),
        SettingField(&OutputOptions::outputControlPts), SettingField(&RunConfig::controlPts),
        SettingField(&RunConfig::genericFolderName), SettingField(&OutputOptions::outputProjectedImage),
        SettingField(&OutputOptions::outputSphereFloatPts), SettingField(&OutputOptions::outputImageFloatPts)})
    setByTask.insert(settingName(field));
  // Field of view, check pictures and lens count as overridden only when this task actually
  // overrides them.
  if (!settings.fov.empty()) setByTask.insert({settingName(&RunConfig::camera1FOV), settingName(&RunConfig::camera2FOV)});
  if (!batchTemplate.config.hasOutputCheckPictures) setByTask.insert(settingName(&RunConfig::outputCheckPictures));
  if (settings.hasLens)
    setByTask.insert({settingName(&RunConfig::lensDistortion), settingName(&RunConfig::lensDistortionK2)});
  std::string templateEcho, taskEcho;
  // Both texts go through the same reader, so formatting differences do not count, only the
  // settings.
  readConfigurationText(batchTemplate.text, batchTemplate.path, &templateEcho);
  readConfigurationText(text, batchTemplate.path + " (task configuration)", &taskEcho);
  // Optional entries may stand in any order: the lines are compared as sets.
  std::vector<std::string> expected = comparableEcho(templateEcho, setByTask);
  std::vector<std::string> written = comparableEcho(taskEcho, setByTask);
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  // The template lines that are not in the written text are listed as lost.
  if (expected != written) {
    std::string lost;
    for (const std::string& line : expected)
      if (std::find(written.begin(), written.end(), line) == written.end()) lost += (lost.empty() ? "" : "; ") + line;
    // Every template line was written, so the written text has a line too many. For expected [a,
    // b] and written [a, b, c], k stops at 2 and the message names "c".
    if (lost.empty()) {  // one line more: name the first that differs
      std::size_t k = 0;
      while (k < expected.size() && k < written.size() && expected[k] == written[k]) ++k;
      lost = k < expected.size() ? expected[k] : "settings (the task would read " + written[k] + ")";
    }
    throw InputError(batchTemplate.path + ": a task configuration would not keep the template's " + lost +
                     " (veldor-batch cannot write this setting yet)");
  }
  return text;
}

RunConfig readConfigurationFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::ostringstream text;
  text << file.rdbuf();
  return readConfigurationText(text.str(), path, nullptr);
}

bool allowsSeveralTests(const BatchTemplate& batchTemplate) {
  // True only when the template tests one image at a time.
  return batchTemplate.config.simultaneousTestImages == 1;
}

namespace {

// Returns the record of a configuration text, checked as veldor checks it; its echo into `echo`.
RunConfig readConfigurationText(const std::string& text, const std::string& source, std::string* echo) {
  std::istringstream in(text);
  std::ostringstream printed;
  RunConfig config;
  readConfigurationStream(in, source, config, printed, "batch");
  validateConfiguration(config, source);
  if (echo) *echo = printed.str();
  return config;
}

// The echo's lines of the settings a task keeps, trimmed. A switch that is off reads as an absent
// optional entry, so such lines are left out on both sides.
std::vector<std::string> comparableEcho(const std::string& echo, const std::set<std::string>& setByTask) {
  std::vector<std::string> lines;
  std::istringstream in(echo);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    // These header lines are left out of the comparison.
    if (line.rfind("Config file to load", 0) == 0 || line.rfind("Parameters read", 0) == 0) continue;
    if (line.rfind("--(!)", 0) == 0) continue;  // the reader's warnings about the file, not settings
    // A switch that is off: the writer may leave it out and the template may spell it out, so such
    // lines are dropped on both sides.
    if (line.size() >= 4 && line.compare(line.size() - 4, 4, "0 NO") == 0) continue;
    const std::string key = line.substr(0, line.find(':'));
    // A line is dropped only when its key is a known setting that the task sets; any other line is
    // compared.
    if (!settingNamedBy(key).empty() && setByTask.count(key)) continue;
    lines.push_back(line);
  }
  return lines;
}

// What every task's configuration changes in the template's output settings.
std::vector<std::string> templateNotes(const RunConfig& config, bool rayTracedOutputs) {
  std::vector<std::string> notes;
  const OutputOptions& outputs = config.outputOptions;
  // Warns only when the template turns on at least one ray-traced output and the plan does not
  // keep them.
  if (!rayTracedOutputs && (outputs.outputProjectedImage || outputs.outputSphereFloatPts || outputs.outputImageFloatPts))
    notes.push_back("the template's ray-traced outputs (outputProjectedImage, outputSphereFloatPts, "
                    "outputImageFloatPts) are turned off: the report draws its pictures from the solved mapping; "
                    "plan with --ray-traced-outputs to keep them");
  if (!config.hasOutputCheckPictures)
    notes.push_back("outputCheckPictures is turned on: veldor draws each pair's checkerboard and blend for the report "
                    "(write outputCheckPictures: 0 in the template to do without them)");
  if (config.genericFolderName)
    notes.push_back("genericFolderName 1 is turned off: every attempt writes a run folder of its own");
  if (config.simultaneousTestImages != 1)
    notes.push_back("simultaneousTestImages " + std::to_string(config.simultaneousTestImages) +
                    " becomes 1: every pair is a task of its own with one test image");
  if (config.externalMasks)
    notes.push_back("the template's externalMasks 1 (mask " + config.mask +
                    ") is replaced per pair: pairs with masks (the manifest's mask columns or the layout's Masks "
                    "folder) use theirs, the others have their field of view found in the image");
  // outputControlPts 2 in the template is noted because taskRecord turns it into 1 for pairs with
  // control points.
  if (outputs.outputControlPts == 2)
    notes.push_back("outputControlPts 2 becomes 1 for pairs with control points, so that they are measured");
  return notes;
}

}  // namespace

}  // namespace veldor::batch
