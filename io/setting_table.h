#pragma once
// The settings of the configuration file in one table: each setting's name, the field of RunConfig it
// fills, how its value is written, the range a usable value lies in, how the reader echoes it, and where
// it stands in the file. The reader, the checks, the writer and the tools that write or read a
// configuration all take the names from here.

#include "io/run_config.h"

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace veldor {

/// The generations or particles of every stage, and the search widths of every stage.
using StageCounts = std::array<int, kMaxPsoStages>;
using StageBoxes = std::array<std::array<SearchRange, kPoseDimensions>, kMaxPsoStages>;

/// The field of the settings record that a setting fills (one of RunConfig's, or of its OutputOptions).
using SettingField = std::variant<std::string RunConfig::*, int RunConfig::*, float RunConfig::*, bool RunConfig::*,
                                  std::uint32_t RunConfig::*, cv::Mat RunConfig::*, StageCounts RunConfig::*,
                                  StageBoxes RunConfig::*, bool OutputOptions::*, int OutputOptions::*>;

/// How a setting's value is written in the file.
enum class SettingType {
  Text,        // one word; double quotes are removed, "" is the empty text
  Folder,      // a text: the output folder's name, from which the run's folder is composed
  Integer,     // a decimal integer (a trailing rest of the word is ignored)
  StageCount,  // an integer: the number of stages whose settings follow
  Real,        // a finite number within the float range
  Switch,      // an integer: 1 is on, any other number off
  Radii,       // three reals: the eye's radii A B C
  Widths,      // twelve reals: a stage's search widths in pose order
  Seed,        // an integer from 0 to 4294967295
  LensChoice,  // 0, 1 or auto
};

/// Where a setting stands in the file.
enum class Placement {
  Fixed,     // at its row of the fixed order, "label value": the label is any word but another setting's name
  PerStage,  // in every stage after psoStages, named with the stage's number (psoGenerations1)
  Optional,  // anywhere after genericFolderName, at most once, "name: value"
};

/// When the writer writes an optional setting.
enum class Written { Always, WhenGiven, WhenNotDefault, WhenGivenOrOn };

/// The values a usable setting takes: low .. high, either end excluded where open; `reason` ends the
/// message about a value outside. A setting without a range has no reason.
struct SettingRange {
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool lowOpen = false;
  bool highOpen = false;
  const char* reason = nullptr;
};

/// How the reader echoes a setting: "\t<name>:" aligned with tabs to column 32, then its value, after
/// `blankLinesBefore` blank lines. A setting echoed `withNext` waits until the next one is read as well;
/// the blank lines after a group of such settings are its last setting's `blankLinesAfter`, printed when
/// any of the group was shown. `shown` (none: always) says whether it is shown at all; `valueNames`
/// (none: the value itself) names the values 0, 1, ... of a switch or an integer, and a value without a
/// name is not shown.
struct SettingEcho {
  int blankLinesBefore = 0;
  int blankLinesAfter = 0;
  bool withNext = false;
  bool (*shown)(const RunConfig&) = nullptr;
  std::vector<const char*> valueNames = {};
};

/// One setting of the configuration file.
struct Setting {
  const char* name;
  SettingField field;
  SettingType type;
  Placement placement;
  SettingRange range;
  SettingEcho echo;
  bool RunConfig::*given = nullptr;  // set when an optional setting was given
  Written written = Written::Always;
};

/// Returns every setting in the order of the file: the fixed rows with the per-stage ones after psoStages,
/// then the optional entries.
const std::vector<Setting>& configurationSettings();

/// Returns the setting that fills `field`. Throws std::logic_error when no setting does.
const Setting& settingOf(const SettingField& field);

/// Returns the name of the setting that fills `field`.
inline std::string settingName(const SettingField& field) { return settingOf(field).name; }

/// Returns the names of a multi-valued setting's values after its name: "A", "B", "C" for the radii,
/// "Trans X" .. "eRot Z" for a stage's search widths; none for a single value.
std::vector<std::string> valuePartNames(SettingType type);

/// Returns the number of words of a file with no stage (labels and values), and the words each stage adds.
int baseConfigurationWords();
int wordsPerStage();

/// Returns the setting that `label` names: the label without one trailing ':' when that is the name of
/// a setting of the file (psoGenerations, psoParticles and searchSpaceRange followed by a stage
/// number, and the optional entries included), otherwise the empty text. Labels are case-sensitive:
/// "swarms:" and "swarms" name swarms, "Swarms:" names nothing.
std::string settingNamedBy(const std::string& label);

}  // namespace veldor
