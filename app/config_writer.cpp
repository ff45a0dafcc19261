/*
 * Turns a RunConfig into configuration-file text, one "key: value" line per setting, in a fixed
 * key order. Each value passes through one of three formatters. Reals use the fewest digits that
 * parseReal reads back to the same float, flags become 1 or 0, and text values become a single
 * word or raise InputError. Optional settings (pose refinement, seed, lens distortion, lens per
 * camera, check pictures) get a line only when the config marks them set or non-default.
 */
#include "app/config_writer.h"

#include "app/token_reader.h"
#include "geometry/input_error.h"

#include <cstdio>
#include <sstream>

namespace veldor {

namespace {

// Declared ahead so configurationText can use them; they are defined after it in a second unnamed
// namespace.
std::string real(float value);
std::string text(const std::string& value, const std::string& key);
std::string flag(bool value) { return value ? "1" : "0"; }

}  // namespace

std::string configurationText(const RunConfig& config) {
  std::ostringstream file;
  // Every line goes through this lambda, so each entry is exactly "key: value" and a line end.
  auto entry = [&file](const std::string& key, const std::string& value) { file << key << ": " << value << "\n"; };
  entry("imageFolder", text(config.imageFolder, "imageFolder"));
  entry("imageBodyName", text(config.imageBodyName, "imageBodyName"));
  entry("imageExtension", text(config.imageExtension, "imageExtension"));
  entry("initialTestImage", std::to_string(config.initialTestImage));
  entry("finalTestImage", std::to_string(config.finalTestImage));
  entry("simultaneousTestImages", std::to_string(config.simultaneousTestImages));
  entry("referenceImage", std::to_string(config.referenceImage));
  entry("externalMasks", flag(config.externalMasks));
  entry("mask", text(config.mask, "mask"));
  entry("externalFeaturesMasks", flag(config.externalFeaturesMasks));
  entry("featuresMask", text(config.featuresMask, "featuresMask"));
  entry("externalRegistrPts", flag(config.externalRegistrPts));
  entry("registrationPts", text(config.registrationPts, "registrationPts"));
  entry("outputFolder", text(config.outputFolderName, "outputFolder"));
  entry("camera1FOV", real(config.camera1FOV));
  // Cast to int, so a fractional camera2FOV loses its fraction (30.7 is written as 30).
  entry("camera2FOV", std::to_string(static_cast<int>(config.camera2FOV)));
  const cv::Mat& radii = config.initialEyeRadii;
  // at<float> below is only valid for a three-element float matrix; any other matrix, including an
  // empty one, writes "12 12 12" instead.
  const bool hasRadii = radii.total() == 3 && radii.type() == CV_32F;
  entry("initialEyeRadii", hasRadii ? real(radii.at<float>(0)) + " " + real(radii.at<float>(1)) + " " +
                                          real(radii.at<float>(2))
                                    : "12 12 12");
  entry("lensToCorneaDistRefImg", real(config.lensToCorneaDistRefImg));
  entry("angleStep", real(config.angleStep));
  entry("swarms", std::to_string(config.swarms));
  entry("ransacInitialization", flag(config.ransacInitialization));
  entry("psoStages", std::to_string(config.psoStages));
  // Stages beyond kMaxPsoStages are left out even when psoStages is larger, since the per-stage
  // arrays hold no more.
  for (int stage = 0; stage < config.psoStages && stage < kMaxPsoStages; ++stage) {
    const std::string k = std::to_string(stage + 1);
    entry("psoGenerations" + k, std::to_string(config.psoGenerations[stage]));
    entry("psoParticles" + k, std::to_string(config.psoParticles[stage]));
    std::string widths;
    for (const SearchRange& range : config.searchSpaceRange[stage])
      widths += (widths.empty() ? "" : " ") + real(range.upperBound - range.lowerBound);
    entry("searchSpaceRange" + k, widths);
  }
  entry("objFuncPercentage", real(config.objFuncPercentage));
  const OutputOptions& outputs = config.outputOptions;
  entry("outputProjectedImage", flag(outputs.outputProjectedImage));
  entry("outputSphereFloatPts", flag(outputs.outputSphereFloatPts));
  entry("outputImageFloatPts", flag(outputs.outputImageFloatPts));
  entry("outputIntermStuff", flag(outputs.outputIntermStuff));
  entry("outputControlPts", std::to_string(outputs.outputControlPts));
  entry("controlPts", text(config.controlPts, "controlPts"));
  entry("genericFolderName", flag(config.genericFolderName));
  if (config.poseRefinement) entry("poseRefinement", "1");
  if (config.hasRandomSeed) entry("randomSeed", std::to_string(config.randomSeed));
  if (config.hasLensDistortion) entry("lensDistortion", real(config.lensDistortion));
  if (config.hasLensDistortionK2) entry("lensDistortionK2", real(config.lensDistortionK2));
  // One coefficient is the value that gets no line; any other count is written.
  if (config.lensCoefficients != 1) entry("lensCoefficients", std::to_string(config.lensCoefficients));
  if (config.hasLensPerCamera) {
    // "auto" takes precedence over the lensPerCamera flag.
    entry("lensPerCamera", config.chooseLensPerCamera ? "auto" : config.lensPerCamera ? "1" : "0");
  }
  // A true outputCheckPictures is written even when hasOutputCheckPictures is false.
  if (config.hasOutputCheckPictures || config.outputCheckPictures)
    entry("outputCheckPictures", flag(config.outputCheckPictures));
  return file.str();
}

namespace {

// The shortest decimal that reads back (as the reader reads reals) into the same float.
std::string real(float value) {
  char digits[64];
  // Tries 6, 7, 8 and then 9 significant digits. If no precision reads back equal (a NaN never
  // compares equal), the text written at 9 digits is kept.
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, static_cast<double>(value));
    if (parseReal(digits) == value) break;
  }
  return digits;
}

// A text value as one word: the reader ends a value at a blank and removes double quotes.
std::string text(const std::string& value, const std::string& key) {
  // An empty value is written as a pair of double quotes, so the line still has a value word.
  if (value.empty()) return "\"\"";
  // A value with a blank or a quote could not be written so that it reads back unchanged, so the
  // write is refused.
  if (value.find_first_of(" \t\r\n\v\f\"") != std::string::npos)
    throw InputError("Configuration error: " + key + " '" + value +
                     "' holds a blank or a double quote, which a configuration file cannot hold");
  return value;
}

}  // namespace

}  // namespace veldor
