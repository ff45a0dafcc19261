#include "app/config_reader.h"

#include "app/config_check.h"
#include "app/setting_names.h"
#include "app/timestamp.h"
#include "app/token_reader.h"
#include "geometry/input_error.h"
#include "geometry/input_file.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace veldor {

namespace {

// The file's tokens in order, counted so that an early end names the value that is missing, with the
// line each came from so that a misplaced one can be pointed at.
struct TokenCursor {
  std::istream& in;
  const std::string& path;
  int consumed = 0;
  int stageCount = -1;  // unknown until psoStages is read
  int line = 1;         // line of the next character
  int tokenLine = 0;    // line of the last token read
};

bool readWord(TokenCursor& cursor, std::string& token);
std::string nextToken(TokenCursor& cursor, const std::string& key);
void nextLabel(TokenCursor& cursor, const std::string& key);
std::string nextValueToken(TokenCursor& cursor, const std::string& key);
std::string nextValue(TokenCursor& cursor, const std::string& key);
std::string readText(TokenCursor& cursor, const std::string& key);
int readInteger(TokenCursor& cursor, const std::string& key);
int checkedInteger(const TokenCursor& cursor, const std::string& key, const std::string& token);
float readReal(TokenCursor& cursor, const std::string& key);
float checkedReal(const TokenCursor& cursor, const std::string& key, const std::string& token);
bool readSwitch(TokenCursor& cursor, const std::string& key);
[[noreturn]] void rejectToken(const TokenCursor& cursor, const std::string& key, const std::string& token,
                              const std::string& reason);
void readImageSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readOutputFolder(TokenCursor& cursor, RunConfig& config, std::ostream& out,
                      const std::string& timestamp);
void readEyeSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readSearchSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readStage(TokenCursor& cursor, int stage, RunConfig& config, std::ostream& out);
void readOutputSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out);
template <std::size_t N>
std::string nearMissOf(const std::string& token, const std::string (&labels)[N]);
int editDistance(const std::string& a, const std::string& b);
const char* yesNo(bool value);

}  // namespace

void readConfiguration(const std::string& path, RunConfig& config, std::ostream& out,
                       const std::string& timestamp) {
  out << "Config file to load: " << path << "\n\n";
  out << "Parameters read: " << "\n";
  // Told before the file is opened: a named pipe would wait for a writer. A missing file keeps the
  // bare message.
  const std::string problem = inputFileProblem(path);
  if (problem == kMissingFileProblem) throw InputError(readErrorMessage(path));
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw InputError(readErrorMessage(path) + ": it is a folder, not a configuration file");
  }
  if (!problem.empty()) throw InputError(readErrorMessage(path) + ": " + problem);
  std::ifstream file(path);
  if (!file.is_open()) throw InputError(readErrorMessage(path));
  readConfigurationStream(file, path, config, out, timestamp);
  if (file.bad()) throw InputError(readErrorMessage(path));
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

// Reads the next whitespace-separated word and the line it starts on; false at the end of the input.
bool readWord(TokenCursor& cursor, std::string& token) {
  token.clear();
  std::istream::int_type c;
  while ((c = cursor.in.get()) != std::istream::traits_type::eof() &&
         std::isspace(static_cast<unsigned char>(c))) {
    if (c == '\n') ++cursor.line;
  }
  if (c == std::istream::traits_type::eof()) return false;
  cursor.tokenLine = cursor.line;
  token.push_back(static_cast<char>(c));
  while ((c = cursor.in.peek()) != std::istream::traits_type::eof() &&
         !std::isspace(static_cast<unsigned char>(c))) {
    token.push_back(static_cast<char>(cursor.in.get()));
  }
  ++cursor.consumed;
  return true;
}

// Returns the next token; throws InputError naming `key` when the input has ended.
std::string nextToken(TokenCursor& cursor, const std::string& key) {
  std::string token;
  if (!readWord(cursor, token)) {
    const int stages = cursor.stageCount < 0 ? 0 : cursor.stageCount;
    const std::string total = std::to_string(kBaseConfigTokens + kTokensPerStage * stages);
    throw InputError("Configuration error in " + cursor.path + ": the file ends before the value of " +
                     key + " (token " + std::to_string(cursor.consumed + 1) + " of " +
                     (cursor.stageCount < 0 ? "at least " : "") + total + ")");
  }
  return token;
}

// Skips the label of `key`. Labels are free words, but one that names another setting means that the
// file has lost or gained a line before it, and every later value would be read into the wrong place.
void nextLabel(TokenCursor& cursor, const std::string& key) {
  const std::string label = nextToken(cursor, key);
  const std::string named = settingNamedBy(label);
  if (!named.empty() && named != key) {
    throw InputError("Configuration error in " + cursor.path + ": expected " + key + ", found " + label +
                     " (line " + std::to_string(cursor.tokenLine) + ")");
  }
}

// Returns the next value token of `key` (`key` may name one of several values, as "initialEyeRadii B");
// a setting's label in its place means a value is missing or split in two before it.
std::string nextValueToken(TokenCursor& cursor, const std::string& key) {
  const std::string token = nextToken(cursor, key);
  if (token.size() > 1 && token.back() == ':' && !settingNamedBy(token).empty()) {
    throw InputError("Configuration error in " + cursor.path + ": expected the value of " + key +
                     ", found the label " + token + " (line " + std::to_string(cursor.tokenLine) +
                     "); a value before it is missing or holds a blank");
  }
  return token;
}

// Skips the label of `key` and returns its value token.
std::string nextValue(TokenCursor& cursor, const std::string& key) {
  nextLabel(cursor, key);
  return nextValueToken(cursor, key);
}

std::string readText(TokenCursor& cursor, const std::string& key) { return parseText(nextValue(cursor, key)); }

int readInteger(TokenCursor& cursor, const std::string& key) {
  const std::string token = nextValue(cursor, key);
  return checkedInteger(cursor, key, token);
}

// The integer at the start of `token` ("7abc" reads 7); refused without one or beyond the int range.
int checkedInteger(const TokenCursor& cursor, const std::string& key, const std::string& token) {
  const std::optional<long long> value = leadingInteger(token);
  if (!value) rejectToken(cursor, key, token, "it has no leading number");
  if (*value < INT_MIN || *value > INT_MAX) {
    rejectToken(cursor, key, token, "it lies beyond the integer range -2147483648 .. 2147483647");
  }
  return static_cast<int>(*value);
}

float readReal(TokenCursor& cursor, const std::string& key) {
  const std::string token = nextValue(cursor, key);
  return checkedReal(cursor, key, token);
}

// The real at the start of `token`; refused without one, and when NaN, infinite or beyond the float
// range.
float checkedReal(const TokenCursor& cursor, const std::string& key, const std::string& token) {
  if (!leadingReal(token)) rejectToken(cursor, key, token, "it has no leading number");
  const float value = parseReal(token);
  if (!std::isfinite(value)) rejectToken(cursor, key, token, "it must be a finite number within ±3.4e38");
  return value;
}

// A switch is on only when its token reads as the integer 1; it still needs a leading number.
bool readSwitch(TokenCursor& cursor, const std::string& key) {
  const std::string token = nextValue(cursor, key);
  return checkedInteger(cursor, key, token) == 1;
}

// Throws "Configuration error in <path>: <key> is <token> (line N); <reason>".
void rejectToken(const TokenCursor& cursor, const std::string& key, const std::string& token,
                 const std::string& reason) {
  throw InputError("Configuration error in " + cursor.path + ": " + key + " is " + token + " (line " +
                   std::to_string(cursor.tokenLine) + "); " + reason);
}

// Rows 1 to 13: image names, the test range and the optional external inputs.
void readImageSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.imageFolder = readText(cursor, "imageFolder");
  out << "\timageFolder:\t\t" << config.imageFolder << "\n";
  config.imageBodyName = readText(cursor, "imageBodyName");
  out << "\timageBodyName:\t\t" << config.imageBodyName << "\n";
  config.imageExtension = readText(cursor, "imageExtension");
  out << "\timageExtension:\t\t" << config.imageExtension << "\n";
  config.initialTestImage = readInteger(cursor, "initialTestImage");
  out << "\tinitialTestImage:\t" << config.initialTestImage << "\n";
  config.finalTestImage = readInteger(cursor, "finalTestImage");
  out << "\tfinalTestImage:\t\t" << config.finalTestImage << "\n";
  config.simultaneousTestImages = readInteger(cursor, "simultaneousTestImages");
  out << "\tsimultaneousTestImages:\t" << config.simultaneousTestImages << "\n";
  config.referenceImage = readInteger(cursor, "referenceImage");
  out << "\treferenceImage:\t\t" << config.referenceImage << "\n\n";

  config.externalMasks = readSwitch(cursor, "externalMasks");
  config.mask = readText(cursor, "mask");
  out << "\texternalMasks:\t\t" << yesNo(config.externalMasks) << "\n";
  if (config.externalMasks) out << "\tmask:\t\t\t" << config.mask << "\n";

  config.externalFeaturesMasks = readSwitch(cursor, "externalFeaturesMasks");
  config.featuresMask = readText(cursor, "featuresMask");
  out << "\texternalFeaturesMasks:\t" << yesNo(config.externalFeaturesMasks) << "\n";
  if (config.externalFeaturesMasks) out << "\tfeaturesMask:\t\t" << config.featuresMask << "\n";

  config.externalRegistrPts = readSwitch(cursor, "externalRegistrPts");
  config.registrationPts = readText(cursor, "registrationPts");
  out << "\texternalRegistrPts:\t" << yesNo(config.externalRegistrPts) << "\n";
  if (config.externalRegistrPts) out << "\tregistrationPts:\t" << config.registrationPts << "\n";
}

// Row 14: the output folder name, stamped with the time of reading.
void readOutputFolder(TokenCursor& cursor, RunConfig& config, std::ostream& out,
                      const std::string& timestamp) {
  const std::string name = readText(cursor, "outputFolder");
  config.outputFolderName = name;
  config.outputFolder = composeOutputFolder(config.imageFolder, name, timestamp);
  config.outputBaseName = config.imageFolder.empty() ? name : config.imageFolder + "/" + name;
  out << "\n\toutputFolder:\t\t" << config.outputFolder << "\n\n";
}

// Rows 15 to 19: cameras, the initial eye and the hemisphere sampling step.
void readEyeSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.camera1FOV = readReal(cursor, "camera1FOV");
  out << "\tcamera1FOV:\t\t" << config.camera1FOV << "\n";
  // The second camera's field of view is a whole number of degrees.
  config.camera2FOV = static_cast<float>(readInteger(cursor, "camera2FOV"));
  out << "\tcamera2FOV:\t\t" << config.camera2FOV << "\n";

  nextLabel(cursor, "initialEyeRadii");
  cv::Mat radii(1, 3, CV_32F);
  for (int axis = 0; axis < 3; ++axis) {
    const std::string key = std::string("initialEyeRadii ") + "ABC"[axis];
    radii.at<float>(0, axis) = checkedReal(cursor, key, nextValueToken(cursor, key));
  }
  config.initialEyeRadii = radii;
  out << "\tinitialEyeRadii:\tA:" << radii.at<float>(0, 0) << "\tB:" << radii.at<float>(0, 1)
      << "\tC:" << radii.at<float>(0, 2) << "\n";

  config.lensToCorneaDistRefImg = readReal(cursor, "lensToCorneaDistRefImg");
  out << "\tlensToCorneaDistRefImg:\t" << config.lensToCorneaDistRefImg << "\n\n";
  config.angleStep = readReal(cursor, "angleStep");
  out << "\tangleStep:\t\t" << config.angleStep << "\n\n";
}

// Rows 20 to 23: swarms, the RANSAC start and the optimisation stages.
void readSearchSettings(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  config.swarms = readInteger(cursor, "swarms");
  out << "\tswarms:\t\t\t" << config.swarms << "\n";
  config.ransacInitialization = readSwitch(cursor, "ransacInitialization");
  out << "\n\transacInitialization:\t" << yesNo(config.ransacInitialization) << "\n";
  config.psoStages = readInteger(cursor, "psoStages");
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

  const int generations = readInteger(cursor, "psoGenerations" + k);
  const int particles = readInteger(cursor, "psoParticles" + k);
  config.psoGenerations[stage] = generations;
  config.psoParticles[stage] = particles;
  out << "\tpsoGenerations" << k << ":\t" << generations << "\n";
  out << "\tpsoParticles" << k << ":\t\t" << particles << "\n";
  if (stage == 0) {
    config.outputFolder += " " + std::to_string(generations) + " " + std::to_string(particles);
  }

  const std::string key = "searchSpaceRange" + k;
  nextLabel(cursor, key);
  float widths[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    const std::string valueKey = key + " " + kGroups[d / 3] + " " + kAxes[d / 3][d % 3];
    widths[d] = checkedReal(cursor, valueKey, nextValueToken(cursor, valueKey));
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
  config.objFuncPercentage = readReal(cursor, "objFuncPercentage");
  out << "\n\tobjFuncPercentage:\t" << config.objFuncPercentage << "\n\n";

  OutputOptions& options = config.outputOptions;
  options.outputProjectedImage = readSwitch(cursor, "outputProjectedImage");
  out << "\toutputProjectedImage:\t" << yesNo(options.outputProjectedImage) << "\n";
  options.outputSphereFloatPts = readSwitch(cursor, "outputSphereFloatPts");
  out << "\toutputSphereFloatPts:\t" << yesNo(options.outputSphereFloatPts) << "\n";
  options.outputImageFloatPts = readSwitch(cursor, "outputImageFloatPts");
  out << "\toutputImageFloatPts:\t" << yesNo(options.outputImageFloatPts) << "\n";
  options.outputIntermStuff = readSwitch(cursor, "outputIntermStuff");
  out << "\toutputIntermStuff:\t" << yesNo(options.outputIntermStuff) << "\n";

  options.outputControlPts = readInteger(cursor, "outputControlPts");
  config.controlPts = readText(cursor, "controlPts");
  if (options.outputControlPts == 0) {
    out << "\toutputControlPts:\t0 NO\n\n";
  } else if (options.outputControlPts == 1 || options.outputControlPts == 2) {
    out << "\toutputControlPts:\t"
        << (options.outputControlPts == 1 ? "1 EXTERNAL POINTS" : "2 AUTOMATIC POINTS") << "\n";
    out << "\tcontrolPts:\t\t" << config.controlPts << "\n\n";
  }

  config.genericFolderName = readSwitch(cursor, "genericFolderName");
  out << "\tgenericFolderName:\t" << yesNo(config.genericFolderName) << "\n";
}

// The optional entries after genericFolderName: the rest of the file is scanned, a token equal to one
// of their labels takes the next token as its value, and every other token is ignored as before, with a
// warning when it is a near miss of a label (nearMissOf). Each entry is echoed where it stands; an
// entry may be given once.
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  static const std::string kLabels[] = {"poseRefinement:",   "randomSeed:",       "lensDistortion:",
                                        "lensDistortionK2:", "lensCoefficients:", "lensPerCamera:",
                                        "outputCheckPictures:"};
  bool seen[std::size(kLabels)] = {};
  for (std::string token; readWord(cursor, token);) {
    const auto found = std::find(std::begin(kLabels), std::end(kLabels), token);
    if (found == std::end(kLabels)) {
      const std::string meant = nearMissOf(token, kLabels);
      if (!meant.empty()) {
        out << "\t --(!) Warning: " << token << " in " << cursor.path << " (line " << cursor.tokenLine
            << ") is not an entry veldor knows and is ignored; did you mean " << meant << "?\n";
      }
      continue;
    }
    const auto entry = static_cast<std::size_t>(found - std::begin(kLabels));
    const std::string key = token.substr(0, token.size() - 1);
    if (seen[entry]) {
      throw InputError("Configuration error in " + cursor.path + ": " + key + " is given twice (line " +
                       std::to_string(cursor.tokenLine) + ")");
    }
    seen[entry] = true;
    std::string value;
    if (!readWord(cursor, value)) {
      throw InputError("Configuration error in " + cursor.path + ": the file ends before the value of " + key);
    }
    if (entry == 0 || entry == 6) {
      const int number = checkedInteger(cursor, key, value);
      if (number != 0 && number != 1) rejectToken(cursor, key, value, "it must be 0 or 1");
      if (entry == 0) {
        config.poseRefinement = number == 1;
        out << "\tposeRefinement:\t\t" << yesNo(config.poseRefinement) << "\n";
      } else {
        config.hasOutputCheckPictures = true;
        config.outputCheckPictures = number == 1;
        out << "\toutputCheckPictures:\t" << yesNo(config.outputCheckPictures) << "\n";
      }
    } else if (entry == 1) {
      const std::optional<long long> number = leadingInteger(value);
      if (!number) rejectToken(cursor, key, value, "it has no leading number");
      if (*number < 0 || *number > static_cast<long long>(UINT32_MAX)) {
        rejectToken(cursor, key, value, "it must be an integer from 0 to 4294967295");
      }
      config.hasRandomSeed = true;
      config.randomSeed = static_cast<std::uint32_t>(*number);
      out << "\trandomSeed:\t\t" << config.randomSeed << "\n";
    } else if (entry == 2) {
      const float number = checkedReal(cursor, key, value);
      if (number < -0.5f || number > 0.5f) rejectToken(cursor, key, value, "it must lie within [-0.5, 0.5]");
      config.hasLensDistortion = true;
      config.lensDistortion = number;
      out << "\tlensDistortion:\t\t" << config.lensDistortion << "\n";
    } else if (entry == 4) {
      const int number = checkedInteger(cursor, key, value);
      if (number != 1 && number != 2) rejectToken(cursor, key, value, "it must be 1 or 2");
      config.lensCoefficients = number;
      out << "\tlensCoefficients:\t" << config.lensCoefficients << "\n";
    } else if (entry == 5) {
      config.hasLensPerCamera = true;
      if (value == "auto") {
        config.chooseLensPerCamera = true;
        out << "\tlensPerCamera:\t\tauto\n";
        continue;
      }
      const int number = checkedInteger(cursor, key, value);
      if (number != 0 && number != 1) rejectToken(cursor, key, value, "it must be 0, 1 or auto");
      config.lensPerCamera = number == 1;
      out << "\tlensPerCamera:\t\t" << yesNo(config.lensPerCamera) << "\n";
    } else {
      const float number = checkedReal(cursor, key, value);
      if (number < -0.5f || number > 0.5f) rejectToken(cursor, key, value, "it must lie within [-0.5, 0.5]");
      config.hasLensDistortionK2 = true;
      config.lensDistortionK2 = number;
      out << "\tlensDistortionK2:\t" << config.lensDistortionK2 << "\n";
    }
  }
  // k2 belongs to a known lens: without k1 the lens would still be estimated and k2 lost.
  if (config.hasLensDistortionK2 && !config.hasLensDistortion) {
    throw InputError("Configuration error in " + cursor.path +
                     ": lensDistortionK2 is given without lensDistortion; a known lens needs both (lensDistortion: 0 "
                     "for a lens of k2 alone)");
  }
  // The test camera's own lens is measured by the refinement: without it, that lens would be unknown.
  if ((config.lensPerCamera || config.chooseLensPerCamera) && !config.poseRefinement) {
    throw InputError("Configuration error in " + cursor.path + ": lensPerCamera " +
                     (config.lensPerCamera ? "1" : "auto") +
                     " gives the test camera a lens of its own, which the refinement measures; it needs "
                     "poseRefinement 1");
  }
}

// Returns the one of `labels` (each ending with its colon) that `token` nearly is: the same but for its
// colon or letter case, or within two letters typed wrong, left out, added or swapped ("randomseed:",
// "poseRefinement", "lensDistorsion:"); empty for any other token. Every label is long enough that no
// value or ordinary word comes this close.
template <std::size_t N>
std::string nearMissOf(const std::string& token, const std::string (&labels)[N]) {
  std::string word = token;
  if (!word.empty() && word.back() == ':') word.pop_back();
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string& label : labels) {
    std::string name = label.substr(0, label.size() - 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (editDistance(word, name) <= 2) return label;
  }
  return std::string();
}

// Returns the number of single letters typed wrong, left out, added, or swapped with a neighbour that
// turn `a` into `b` (optimal string alignment distance); more than 3 counts as 3.
int editDistance(const std::string& a, const std::string& b) {
  constexpr int kFar = 3;
  if (a.size() > b.size() + kFar || b.size() > a.size() + kFar) return kFar;
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return std::min(d[a.size()][b.size()], kFar);
}

const char* yesNo(bool value) { return value ? "1 YES" : "0 NO"; }

}  // namespace

}  // namespace veldor
