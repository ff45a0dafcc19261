/*
 * Holds the configuration settings in one table, built on first use and kept for the rest of the
 * run, with small predicates that decide whether a setting's echo is shown. The word counts and
 * the label lookup are worked out from the table itself, so adding a row changes them with no
 * other edit.
 */
#include "io/setting_table.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace veldor {

namespace {

// The open end of a range that has no upper bound.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// Echo names for switch values 0 and 1; a switch holding any other number has no name and is not
// echoed.
const std::vector<const char*> kSwitchNames = {"0 NO", "1 YES"};

// Echo predicates: a file-name setting is shown only when the switch before it is on.
bool masksGiven(const RunConfig& c) { return c.externalMasks; }
bool featuresMaskGiven(const RunConfig& c) { return c.externalFeaturesMasks; }
bool pointsGiven(const RunConfig& c) { return c.externalRegistrPts; }
bool controlPointsRead(const RunConfig& c) {
  // Control points are read for both external (1) and automatic (2) points.
  return c.outputOptions.outputControlPts == 1 || c.outputOptions.outputControlPts == 2;
}

std::vector<Setting> makeSettings() {
  using T = SettingType;
  using P = Placement;
  // SettingEcho fields in order: blank lines before, blank lines after, withNext, shown predicate,
  // value names.
  const SettingEcho plain;
  const SettingEcho lineAfter{0, 1};
  const SettingEcho lineBefore{1, 0};
  const SettingEcho lineBeforeAndAfter{1, 1};
  const SettingEcho switchEcho{0, 0, false, nullptr, kSwitchNames};
  const SettingEcho switchWithNext{0, 0, true, nullptr, kSwitchNames};
  // Has no reason, so withinRange accepts any value and checkSettingRange returns at once.
  const SettingRange none;
  // The low end is open, so 0 is refused; NaN fails every comparison and is refused as well.
  const SettingRange positive{0.0, kUnbounded, true, false, "it must be greater than 0"};
  const SettingRange fieldOfView{0.0, 180.0, true, true,
                                 "a field of view must lie between 0 and 180 degrees (both excluded)"};
  const SettingRange zeroOrOne{0.0, 1.0, false, false, "it must be 0 or 1"};
  const SettingRange lensCoefficient{-0.5, 0.5, false, false, "it must lie within [-0.5, 0.5]"};
  // Static because Setting keeps only the const char* from c_str(); a local string would leave
  // that pointer dangling once makeSettings returns.
  static const std::string kStagesSupported = "at most " + std::to_string(kMaxPsoStages) + " stages are supported";

  // Rows stand in file order; the Fixed rows are the ones that baseConfigurationWords counts, and
  // the PerStage rows are the ones wordsPerStage counts.
  return {
      {"imageFolder", &RunConfig::imageFolder, T::Text, P::Fixed, none, plain},
      {"imageBodyName", &RunConfig::imageBodyName, T::Text, P::Fixed, none, plain},
      {"imageExtension", &RunConfig::imageExtension, T::Text, P::Fixed, none, plain},
      {"initialTestImage", &RunConfig::initialTestImage, T::Integer, P::Fixed, none, plain},
      {"finalTestImage", &RunConfig::finalTestImage, T::Integer, P::Fixed, none, plain},
      {"simultaneousTestImages", &RunConfig::simultaneousTestImages, T::Integer, P::Fixed,
       {1.0, kUnbounded, false, false, "at least 1 test image per batch is needed"}, plain},
      {"referenceImage", &RunConfig::referenceImage, T::Integer, P::Fixed, none, lineAfter},
      {"externalMasks", &RunConfig::externalMasks, T::Switch, P::Fixed, none, switchWithNext},
      {"mask", &RunConfig::mask, T::Text, P::Fixed, none, {0, 0, false, masksGiven}},
      {"externalFeaturesMasks", &RunConfig::externalFeaturesMasks, T::Switch, P::Fixed, none, switchWithNext},
      {"featuresMask", &RunConfig::featuresMask, T::Text, P::Fixed, none, {0, 0, false, featuresMaskGiven}},
      {"externalRegistrPts", &RunConfig::externalRegistrPts, T::Switch, P::Fixed, none, switchWithNext},
      {"registrationPts", &RunConfig::registrationPts, T::Text, P::Fixed, none, {0, 0, false, pointsGiven}},
      {"outputFolder", &RunConfig::outputFolderName, T::Folder, P::Fixed, none, lineBeforeAndAfter},
      {"camera1FOV", &RunConfig::camera1FOV, T::Real, P::Fixed, fieldOfView, plain},
      // The second camera's field of view is a whole number of degrees.
      {"camera2FOV", &RunConfig::camera2FOV, T::Integer, P::Fixed, fieldOfView, plain},
      {"initialEyeRadii", &RunConfig::initialEyeRadii, T::Radii, P::Fixed,
       {0.0, kUnbounded, true, false, "an eye radius must be greater than 0"}, plain},
      {"lensToCorneaDistRefImg", &RunConfig::lensToCorneaDistRefImg, T::Real, P::Fixed, positive, lineAfter},
      // The hemisphere sampling steps by angleStep; a step of 0 or less (or NaN) would never end.
      {"angleStep", &RunConfig::angleStep, T::Real, P::Fixed, positive, lineAfter},
      {"swarms", &RunConfig::swarms, T::Integer, P::Fixed,
       {1.0, kUnbounded, false, false, "at least 1 swarm run is needed"}, plain},
      {"ransacInitialization", &RunConfig::ransacInitialization, T::Switch, P::Fixed, none,
       {1, 0, false, nullptr, kSwitchNames}},
      // More stages than the record holds are refused as soon as the count is read.
      {"psoStages", &RunConfig::psoStages, T::StageCount, P::Fixed,
       {-kUnbounded, static_cast<double>(kMaxPsoStages), false, false, kStagesSupported.c_str()}, lineBeforeAndAfter},
      {"psoGenerations", &RunConfig::psoGenerations, T::Integer, P::PerStage,
       {0.0, kUnbounded, false, false, "a stage runs 0 or more generations"}, {0, 0, true}},
      {"psoParticles", &RunConfig::psoParticles, T::Integer, P::PerStage,
       {1.0, kUnbounded, false, false, "a stage needs at least 1 particle"}, plain},
      {"searchSpaceRange", &RunConfig::searchSpaceRange, T::Widths, P::PerStage, none, plain},
      // The objective keeps this fraction of the correspondences; the search options check it.
      {"objFuncPercentage", &RunConfig::objFuncPercentage, T::Real, P::Fixed, none, lineBeforeAndAfter},
      {"outputProjectedImage", &OutputOptions::outputProjectedImage, T::Switch, P::Fixed, none, switchEcho},
      {"outputSphereFloatPts", &OutputOptions::outputSphereFloatPts, T::Switch, P::Fixed, none, switchEcho},
      {"outputImageFloatPts", &OutputOptions::outputImageFloatPts, T::Switch, P::Fixed, none, switchEcho},
      {"outputIntermStuff", &OutputOptions::outputIntermStuff, T::Switch, P::Fixed, none, switchEcho},
      {"outputControlPts", &OutputOptions::outputControlPts, T::Integer, P::Fixed,
       {0.0, 2.0, false, false,
        "it must be 0 (none), 1 (read from the controlPts files) or 2 (found automatically)"},
       {0, 0, true, nullptr, {"0 NO", "1 EXTERNAL POINTS", "2 AUTOMATIC POINTS"}}},
      {"controlPts", &RunConfig::controlPts, T::Text, P::Fixed, none, {0, 1, false, controlPointsRead}},
      {"genericFolderName", &RunConfig::genericFolderName, T::Switch, P::Fixed, none, switchEcho},
      {"poseRefinement", &RunConfig::poseRefinement, T::Switch, P::Optional, zeroOrOne, switchEcho, nullptr,
       Written::WhenNotDefault},
      {"randomSeed", &RunConfig::randomSeed, T::Seed, P::Optional,
       {0.0, 4294967295.0, false, false, "it must be an integer from 0 to 4294967295"}, plain,
       &RunConfig::hasRandomSeed, Written::WhenGiven},
      {"lensDistortion", &RunConfig::lensDistortion, T::Real, P::Optional, lensCoefficient, plain,
       &RunConfig::hasLensDistortion, Written::WhenGiven},
      {"lensDistortionK2", &RunConfig::lensDistortionK2, T::Real, P::Optional, lensCoefficient, plain,
       &RunConfig::hasLensDistortionK2, Written::WhenGiven},
      {"lensCoefficients", &RunConfig::lensCoefficients, T::Integer, P::Optional,
       {1.0, 2.0, false, false, "it must be 1 or 2"}, plain, nullptr, Written::WhenNotDefault},
      {"lensPerCamera", &RunConfig::lensPerCamera, T::LensChoice, P::Optional,
       {0.0, 1.0, false, false, "it must be 0, 1 or auto"}, switchEcho, &RunConfig::hasLensPerCamera,
       Written::WhenGiven},
      {"outputCheckPictures", &RunConfig::outputCheckPictures, T::Switch, P::Optional, zeroOrOne, switchEcho,
       &RunConfig::hasOutputCheckPictures, Written::WhenGivenOrOn},
  };
}

// True when `name` is a per-stage setting followed by a stage number (digits, the first not 0).
bool isStageSettingName(const std::string& name) {
  // None of the three per-stage stems is a prefix of another, so the first stem that matches
  // decides the answer.
  for (const Setting& setting : configurationSettings()) {
    if (setting.placement != Placement::PerStage) continue;
    const std::string stem = setting.name;
    // Requiring a longer name leaves the stage number non-empty, so number[0] exists.
    // "psoGenerations" alone is skipped, "psoGenerations12" passes and "psoGenerations03" fails.
    if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) continue;
    const std::string number = name.substr(stem.size());
    return number[0] != '0' &&
           std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  }
  return false;
}

// The words of a setting in the fixed order: its label and its values.
int wordsOf(const Setting& setting) { return 1 + std::max<int>(1, static_cast<int>(valuePartNames(setting.type).size())); }

}  // namespace

const std::vector<Setting>& configurationSettings() {
  // Built on the first call and never freed, so references and reason pointers taken from it stay
  // valid.
  static const std::vector<Setting> settings = makeSettings();
  return settings;
}

const Setting& settingOf(const SettingField& field) {
  for (const Setting& setting : configurationSettings()) {
    // Variant equality needs the same alternative and the same member pointer, so a RunConfig bool
    // and an OutputOptions bool never match.
    if (setting.field == field) return setting;
  }
  throw std::logic_error("no configuration setting fills this field");
}

std::vector<std::string> valuePartNames(SettingType type) {
  if (type == SettingType::Radii) return {"A", "B", "C"};
  if (type != SettingType::Widths) return {};
  std::vector<std::string> names;
  // Twelve names in pose order: Trans X..Z, Rot X..Z, Rad A..C, eRot X..Z.
  for (const char* group : {"Trans", "Rot", "Rad", "eRot"}) {
    const std::string axes = std::string(group) == "Rad" ? "ABC" : "XYZ";
    for (char axis : axes) names.push_back(std::string(group) + " " + axis);
  }
  return names;
}

// Each fixed row adds its label plus its value words: a text adds 2 and the radii 4. Optional rows
// are not counted.
int baseConfigurationWords() {
  int words = 0;
  for (const Setting& setting : configurationSettings()) {
    if (setting.placement == Placement::Fixed) words += wordsOf(setting);
  }
  return words;
}

// With the table above: psoGenerations 2, psoParticles 2 and searchSpaceRange 13, so each stage
// adds 17 words.
int wordsPerStage() {
  int words = 0;
  for (const Setting& setting : configurationSettings()) {
    if (setting.placement == Placement::PerStage) words += wordsOf(setting);
  }
  return words;
}

std::string settingNamedBy(const std::string& label) {
  // Only one colon is dropped: "swarms:" gives "swarms", while "swarms::" gives "swarms:", which
  // names nothing.
  const std::string name = !label.empty() && label.back() == ':' ? label.substr(0, label.size() - 1) : label;
  // A label of just ":" names nothing.
  if (name.empty()) return std::string();
  const auto& settings = configurationSettings();
  // Per-stage names are skipped here, so a bare "psoParticles" with no stage number names nothing.
  const bool plain = std::any_of(settings.begin(), settings.end(), [&name](const Setting& setting) {
    return setting.placement != Placement::PerStage && name == setting.name;
  });
  return plain || isStageSettingName(name) ? name : std::string();
}

}  // namespace veldor
