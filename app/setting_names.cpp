/*
 * Recognises a configuration label as a setting name. One trailing colon is dropped, and the rest
 * must equal a fixed setting exactly or be a stage setting's stem followed by a stage number.
 * Anything else yields the empty text.
 */
#include "app/setting_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace veldor {

namespace {

const char* const kSettingNames[] = {
    "imageFolder",          "imageBodyName",        "imageExtension",      "initialTestImage",
    "finalTestImage",       "simultaneousTestImages", "referenceImage",    "externalMasks",
    "mask",                 "externalFeaturesMasks", "featuresMask",       "externalRegistrPts",
    "registrationPts",      "outputFolder",         "camera1FOV",          "camera2FOV",
    "initialEyeRadii",      "lensToCorneaDistRefImg", "angleStep",         "swarms",
    "ransacInitialization", "psoStages",            "objFuncPercentage",   "outputProjectedImage",
    "outputSphereFloatPts", "outputImageFloatPts",  "outputIntermStuff",   "outputControlPts",
    "controlPts",           "genericFolderName",    "poseRefinement",      "randomSeed",
    "lensDistortion",       "lensDistortionK2",     "lensCoefficients",    "lensPerCamera",
    "outputCheckPictures"};

const char* const kStageSettingNames[] = {"psoGenerations", "psoParticles", "searchSpaceRange"};

// True when `name` is a stage setting followed by a stage number (digits, the first not 0).
bool isStageSettingName(const std::string& name) {
  // The loop stops at the first stem that prefixes the name, and no stem prefixes another, so that
  // one stem decides. For example, "psoParticles12" leaves "12" and is accepted, while
  // "psoParticles0" and "psoParticles1a" are not.
  for (const std::string stem : kStageSettingNames) {
    // The name must be longer than the stem, so number is never empty and number[0] exists.
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const std::string number = name.substr(stem.size());
    return number[0] != '0' &&
           std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  return false;
}

}  // namespace

std::string settingNamedBy(const std::string& label) {
  // Only one colon is dropped: "swarms::" leaves "swarms:", which names nothing.
  const std::string name = !label.empty() && label.back() == ':' ? label.substr(0, label.size() - 1) : label;
  if (name.empty()) return std::string();
  const bool plain = std::find(std::begin(kSettingNames), std::end(kSettingNames), name) != std::end(kSettingNames);
  return plain || isStageSettingName(name) ? name : std::string();
}

}  // namespace veldor
