#include "app/config_reader.h"

#include "app/config_check.h"
#include "app/timestamp.h"
#include "app/token_reader.h"
#include "geometry/input_error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

namespace veldor {

namespace {

// The file's tokens in order, counted so that an early end names the value that is missing.
struct TokenCursor {
  std::istream& in;
  const std::string& path;
  int consumed = 0;
  int stageCount = -1;  // unknown until psoStages is read
};

std::string nextToken(TokenCursor& cursor, const std::string& key);
std::string nextValue(TokenCursor& cursor, const std::string& key);
void readImageSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readOutputFolder(TokenCursor& cursor, RunConfig& config, std::ostream& out,
                      const std::string& timestamp);
void readEyeSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readSearchSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readStage(TokenCursor& cursor, int stage, RunConfig& config, std::ostream& out);
void readOutputSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out);
const char* yesNo(bool value);

}  // namespace

void readConfiguration(const std::string& path, RunConfig& config, std::ostream& out,
                       const std::string& timestamp) {
  out << "Config file to load: " << path << "\n\n";
  out << "Parameters read: " << "\n";
  std::ifstream file(path);
  if (!file.is_open()) throw InputError(readErrorMessage(path));
  readConfigurationStream(file, path, config, out, timestamp);
}

void readConfiguration(const std::string& path, RunConfig& config, std::ostream& out) {
  readConfiguration(path, config, out, makeTimestamp());
}

void readConfigurationStream(std::istream& in, const std::string& path, RunConfig& config,
                             std::ostream& out, const std::string& timestamp) {
  TokenCursor cursor{in, path};
  readImageSettings(cursor, config, out);
  readOutputFolder(cursor, config, out, timestamp);
  readEyeSettings(cursor, config, out);
  readSearchSettings(cursor, config, out);
  readOutputSettings(cursor, config, out);
  readOptionalEntries(cursor, config, out);
  out << "\n";
}

std::string composeOutputFolder(const std::string& imageFolder, const std::string& name,
                                const std::string& timestamp) {
  std::string folder = name.empty() ? timestamp : name + "/" + timestamp;
  if (!imageFolder.empty()) folder = imageFolder + "/" + folder;
  return folder;
}

namespace {

// Returns the next token; throws InputError naming `key` when the input has ended.
std::string nextToken(TokenCursor& cursor, const std::string& key) {
  std::string token;
  if (!(cursor.in >> token)) {
    const int stages = cursor.stageCount < 0 ? 0 : cursor.stageCount;
    const std::string total = std::to_string(kBaseConfigTokens + kTokensPerStage * stages);
    throw InputError("Configuration error in " + cursor.path + ": the file ends before the value of " +
                     key + " (token " + std::to_string(cursor.consumed + 1) + " of " +
                     (cursor.stageCount < 0 ? "at least " : "") + total + ")");
  }
  ++cursor.consumed;
  return token;
}

// Skips the label of `key` and returns its value token.
std::string nextValue(TokenCursor& cursor, const std::string& key) {
  nextToken(cursor, key);
  return nextToken(cursor, key);
}

// Rows 1 to 13: image names, the test range and the optional external inputs.
void readImageSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.imageFolder = parseText(nextValue(cursor, "imageFolder"));
  out << "\timageFolder:\t\t" << config.imageFolder << "\n";
  config.imageBodyName = parseText(nextValue(cursor, "imageBodyName"));
  out << "\timageBodyName:\t\t" << config.imageBodyName << "\n";
  config.imageExtension = parseText(nextValue(cursor, "imageExtension"));
  out << "\timageExtension:\t\t" << config.imageExtension << "\n";
  config.initialTestImage = parseInteger(nextValue(cursor, "initialTestImage"));
  out << "\tinitialTestImage:\t" << config.initialTestImage << "\n";
  config.finalTestImage = parseInteger(nextValue(cursor, "finalTestImage"));
  out << "\tfinalTestImage:\t\t" << config.finalTestImage << "\n";
  config.simultaneousTestImages = parseInteger(nextValue(cursor, "simultaneousTestImages"));
  out << "\tsimultaneousTestImages:\t" << config.simultaneousTestImages << "\n";
  config.referenceImage = parseInteger(nextValue(cursor, "referenceImage"));
  out << "\treferenceImage:\t\t" << config.referenceImage << "\n\n";

  config.externalMasks = parseSwitch(nextValue(cursor, "externalMasks"));
  config.mask = parseText(nextValue(cursor, "mask"));
  out << "\texternalMasks:\t\t" << yesNo(config.externalMasks) << "\n";
  if (config.externalMasks) out << "\tmask:\t\t\t" << config.mask << "\n";

  config.externalFeaturesMasks = parseSwitch(nextValue(cursor, "externalFeaturesMasks"));
  config.featuresMask = parseText(nextValue(cursor, "featuresMask"));
  out << "\texternalFeaturesMasks:\t" << yesNo(config.externalFeaturesMasks) << "\n";
  if (config.externalFeaturesMasks) out << "\tfeaturesMask:\t\t" << config.featuresMask << "\n";

  config.externalRegistrPts = parseSwitch(nextValue(cursor, "externalRegistrPts"));
  config.registrationPts = parseText(nextValue(cursor, "registrationPts"));
  out << "\texternalRegistrPts:\t" << yesNo(config.externalRegistrPts) << "\n";
  if (config.externalRegistrPts) out << "\tregistrationPts:\t" << config.registrationPts << "\n";
}

// Row 14: the output folder name, stamped with the time of reading.
void readOutputFolder(TokenCursor& cursor, RunConfig& config, std::ostream& out,
                      const std::string& timestamp) {
  const std::string name = parseText(nextValue(cursor, "outputFolder"));
  config.outputFolder = composeOutputFolder(config.imageFolder, name, timestamp);
  config.outputBaseName = config.imageFolder.empty() ? name : config.imageFolder + "/" + name;
  out << "\n\toutputFolder:\t\t" << config.outputFolder << "\n\n";
}

// Rows 15 to 19: cameras, the initial eye and the hemisphere sampling step.
void readEyeSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.camera1FOV = parseReal(nextValue(cursor, "camera1FOV"));
  out << "\tcamera1FOV:\t\t" << config.camera1FOV << "\n";
  // The second camera's field of view is a whole number of degrees.
  config.camera2FOV = static_cast<float>(parseInteger(nextValue(cursor, "camera2FOV")));
  out << "\tcamera2FOV:\t\t" << config.camera2FOV << "\n";

  nextToken(cursor, "initialEyeRadii");
  cv::Mat radii(1, 3, CV_32F);
  radii.at<float>(0, 0) = parseReal(nextToken(cursor, "initialEyeRadii A"));
  radii.at<float>(0, 1) = parseReal(nextToken(cursor, "initialEyeRadii B"));
  radii.at<float>(0, 2) = parseReal(nextToken(cursor, "initialEyeRadii C"));
  config.initialEyeRadii = radii;
  out << "\tinitialEyeRadii:\tA:" << radii.at<float>(0, 0) << "\tB:" << radii.at<float>(0, 1)
      << "\tC:" << radii.at<float>(0, 2) << "\n";

  config.lensToCorneaDistRefImg = parseReal(nextValue(cursor, "lensToCorneaDistRefImg"));
  out << "\tlensToCorneaDistRefImg:\t" << config.lensToCorneaDistRefImg << "\n\n";
  config.angleStep = parseReal(nextValue(cursor, "angleStep"));
  out << "\tangleStep:\t\t" << config.angleStep << "\n\n";
}

// Rows 20 to 23: swarms, the RANSAC start and the optimisation stages.
void readSearchSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.swarms = parseInteger(nextValue(cursor, "swarms"));
  out << "\tswarms:\t\t\t" << config.swarms << "\n";
  config.ransacInitialization = parseSwitch(nextValue(cursor, "ransacInitialization"));
  out << "\n\transacInitialization:\t" << yesNo(config.ransacInitialization) << "\n";
  config.psoStages = parseInteger(nextValue(cursor, "psoStages"));
  out << "\n\tpsoStages:\t\t" << config.psoStages << "\n\n";
  // More stages than the record holds are refused before any stage is read.
  checkStageCount(config.psoStages, cursor.path);
  cursor.stageCount = config.psoStages < 0 ? 0 : config.psoStages;
  for (int stage = 0; stage < config.psoStages; ++stage) readStage(cursor, stage, config, out);
}

// One stage: generations, particles and the twelve search widths in pose order.
void readStage(TokenCursor& cursor, int stage, RunConfig& config, std::ostream& out) {
  static const char* const kGroups[4] = {"Trans", "Rot", "Rad", "eRot"};
  static const char* const kAxes[4][3] = {{"X", "Y", "Z"}, {"X", "Y", "Z"}, {"A", "B", "C"}, {"X", "Y", "Z"}};
  const std::string k = std::to_string(stage + 1);

  const int generations = parseInteger(nextValue(cursor, "psoGenerations" + k));
  const int particles = parseInteger(nextValue(cursor, "psoParticles" + k));
  config.psoGenerations[stage] = generations;
  config.psoParticles[stage] = particles;
  out << "\tpsoGenerations" << k << ":\t" << generations << "\n";
  out << "\tpsoParticles" << k << ":\t\t" << particles << "\n";
  if (stage == 0) {
    config.outputFolder += " " + std::to_string(generations) + " " + std::to_string(particles);
  }

  const std::string key = "searchSpaceRange" + k;
  nextToken(cursor, key);
  float widths[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    widths[d] = parseReal(nextToken(cursor, key + " " + kGroups[d / 3] + " " + kAxes[d / 3][d % 3]));
    config.searchSpaceRange[stage][d] = makeSearchRange(widths[d]);
  }
  for (int group = 0; group < 4; ++group) {
    out << (group == 0 ? "\t" + key + ":\t" : std::string("\t\t\t\t")) << kGroups[group];
    for (int axis = 0; axis < 3; ++axis) {
      out << "\t" << kAxes[group][axis] << ": " << widths[group * 3 + axis];
    }
    out << "\n";
  }
}

// Rows 24 to 31: the objective's trimming fraction and the output switches.
void readOutputSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.objFuncPercentage = parseReal(nextValue(cursor, "objFuncPercentage"));
  out << "\n\tobjFuncPercentage:\t" << config.objFuncPercentage << "\n\n";

  OutputOptions& options = config.outputOptions;
  options.outputProjectedImage = parseSwitch(nextValue(cursor, "outputProjectedImage"));
  out << "\toutputProjectedImage:\t" << yesNo(options.outputProjectedImage) << "\n";
  options.outputSphereFloatPts = parseSwitch(nextValue(cursor, "outputSphereFloatPts"));
  out << "\toutputSphereFloatPts:\t" << yesNo(options.outputSphereFloatPts) << "\n";
  options.outputImageFloatPts = parseSwitch(nextValue(cursor, "outputImageFloatPts"));
  out << "\toutputImageFloatPts:\t" << yesNo(options.outputImageFloatPts) << "\n";
  options.outputIntermStuff = parseSwitch(nextValue(cursor, "outputIntermStuff"));
  out << "\toutputIntermStuff:\t" << yesNo(options.outputIntermStuff) << "\n";

  options.outputControlPts = parseInteger(nextValue(cursor, "outputControlPts"));
  config.controlPts = parseText(nextValue(cursor, "controlPts"));
  if (options.outputControlPts == 0) {
    out << "\toutputControlPts:\t0 NO\n\n";
  } else if (options.outputControlPts == 1 || options.outputControlPts == 2) {
    out << "\toutputControlPts:\t"
        << (options.outputControlPts == 1 ? "1 EXTERNAL POINTS" : "2 AUTOMATIC POINTS") << "\n";
    out << "\tcontrolPts:\t\t" << config.controlPts << "\n\n";
  }

  config.genericFolderName = parseSwitch(nextValue(cursor, "genericFolderName"));
  out << "\tgenericFolderName:\t" << yesNo(config.genericFolderName) << "\n";
}

// Throws the one-line message "Configuration error in <path>: <key> is <token>; <reason>".
[[noreturn]] void rejectValue(const TokenCursor& cursor, const std::string& key, const std::string& token,
                              const std::string& reason) {
  throw InputError("Configuration error in " + cursor.path + ": " + key + " is " + token + "; " + reason);
}

// The optional entries after genericFolderName: the rest of the file is scanned, a token equal to one
// of their labels takes the next token as its value, and every other token is ignored as before.
// Each entry is echoed where it stands; an entry may be given once.
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  static const std::string kLabels[] = {"poseRefinement:", "randomSeed:", "lensDistortion:"};
  bool seen[3] = {false, false, false};
  for (std::string token; cursor.in >> token;) {
    ++cursor.consumed;
    const auto found = std::find(std::begin(kLabels), std::end(kLabels), token);
    if (found == std::end(kLabels)) continue;
    const auto entry = static_cast<std::size_t>(found - std::begin(kLabels));
    const std::string key = token.substr(0, token.size() - 1);
    if (seen[entry]) {
      throw InputError("Configuration error in " + cursor.path + ": " + key + " is given twice");
    }
    seen[entry] = true;
    std::string value;
    if (!(cursor.in >> value)) {
      throw InputError("Configuration error in " + cursor.path + ": the file ends before the value of " + key);
    }
    ++cursor.consumed;
    if (entry == 0) {
      const std::optional<long long> number = leadingInteger(value);
      if (!number) rejectValue(cursor, key, value, "it has no leading number (0 or 1)");
      if (*number != 0 && *number != 1) rejectValue(cursor, key, value, "it must be 0 or 1");
      config.poseRefinement = *number == 1;
      out << "\tposeRefinement:\t\t" << yesNo(config.poseRefinement) << "\n";
    } else if (entry == 1) {
      const std::optional<long long> number = leadingInteger(value);
      if (!number) rejectValue(cursor, key, value, "it has no leading number");
      if (*number < 0 || *number > static_cast<long long>(UINT32_MAX)) {
        rejectValue(cursor, key, value, "it must be an integer from 0 to 4294967295");
      }
      config.hasRandomSeed = true;
      config.randomSeed = static_cast<std::uint32_t>(*number);
      out << "\trandomSeed:\t\t" << config.randomSeed << "\n";
    } else {
      const std::optional<double> number = leadingReal(value);
      if (!number) rejectValue(cursor, key, value, "it has no leading number");
      if (!std::isfinite(*number)) rejectValue(cursor, key, value, "it must be a finite number");
      if (*number < -0.5 || *number > 0.5) rejectValue(cursor, key, value, "it must lie within [-0.5, 0.5]");
      config.hasLensDistortion = true;
      config.lensDistortion = static_cast<float>(*number);
      out << "\tlensDistortion:\t\t" << config.lensDistortion << "\n";
    }
  }
}

const char* yesNo(bool value) { return value ? "1 YES" : "0 NO"; }

}  // namespace

}  // namespace veldor
