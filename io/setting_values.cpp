/*
 * Reads and stores a setting's value through the member pointer in its SettingField, dispatching
 * with std::visit on the field's type. Every numeric kind goes through a double, and multi-valued
 * settings are addressed by stage and part. Range checks use that same number and throw InputError
 * with a message naming the setting, its stage and its part.
 */
#include "io/setting_values.h"

#include "geometry/input_error.h"

#include <sstream>
#include <type_traits>

namespace veldor {

namespace {

// The overloads let one generic visitor reach members of RunConfig and of its nested OutputOptions
// alike.
template <typename T>
T& fieldIn(RunConfig& config, T RunConfig::*member) {
  return config.*member;
}
template <typename T>
T& fieldIn(RunConfig& config, T OutputOptions::*member) {
  return config.outputOptions.*member;
}
template <typename T>
const T& fieldIn(const RunConfig& config, T RunConfig::*member) {
  return config.*member;
}
template <typename T>
const T& fieldIn(const RunConfig& config, T OutputOptions::*member) {
  return config.outputOptions.*member;
}

// The stage's suffix of a per-stage setting's name ("3" for the third stage); empty for the others.
std::string stageSuffix(const Setting& setting, int stage) {
  // Stages are counted from 0 in code and from 1 in the file.
  return setting.placement == Placement::PerStage ? std::to_string(stage + 1) : std::string();
}

}  // namespace

double settingNumber(const Setting& setting, const RunConfig& config, int stage, int part) {
  return std::visit(
      [&](auto member) -> double {
        const auto& value = fieldIn(config, member);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          // Text settings carry no number; they are read with settingText instead.
          return 0.0;
        } else if constexpr (std::is_same_v<Value, cv::Mat>) {
          // Radii that do not hold exactly three values read as 0.
          return value.total() == 3 ? value.template at<float>(part) : 0.0;
        } else if constexpr (std::is_same_v<Value, StageCounts>) {
          return value[stage];
        } else if constexpr (std::is_same_v<Value, StageBoxes>) {
          // A width is read back as upper bound minus lower bound of the stored range.
          return value[stage][part].upperBound - value[stage][part].lowerBound;
        } else {
          return static_cast<double>(value);
        }
      },
      setting.field);
}

std::string settingText(const Setting& setting, const RunConfig& config) {
  const auto* member = std::get_if<std::string RunConfig::*>(&setting.field);
  return member ? config.**member : std::string();
}

void storeSettingNumber(const Setting& setting, RunConfig& config, int stage, int part, double number) {
  std::visit(
      [&](auto member) {
        auto& value = fieldIn(config, member);
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::string>) {
          return;
        } else if constexpr (std::is_same_v<Value, bool>) {
          // Only exactly 1 turns a switch on; 2 or -1 turn it off.
          value = number == 1.0;
        } else if constexpr (std::is_same_v<Value, cv::Mat>) {
          // Parts must be stored in order 0, 1, 2, since storing part 0 again discards the earlier
          // parts.
          if (part == 0) value = cv::Mat(1, 3, CV_32F);  // a record of its own, never one shared with a copy
          value.template at<float>(part) = static_cast<float>(number);
        } else if constexpr (std::is_same_v<Value, StageCounts>) {
          value[stage] = static_cast<int>(number);
        } else if constexpr (std::is_same_v<Value, StageBoxes>) {
          value[stage][part] = makeSearchRange(static_cast<float>(number));
        } else {
          value = static_cast<Value>(number);
        }
      },
      setting.field);
}

void storeSettingText(const Setting& setting, RunConfig& config, const std::string& text) {
  // Fields that are not text are left untouched.
  if (const auto* member = std::get_if<std::string RunConfig::*>(&setting.field)) config.**member = text;
}

std::string settingValueText(const Setting& setting, double value) {
  // Real kinds print as float with the stream's default six significant digits; the others are cut
  // to an integer, so 2.7 prints as "2".
  const bool real = std::holds_alternative<float RunConfig::*>(setting.field) ||
                    std::holds_alternative<cv::Mat RunConfig::*>(setting.field) ||
                    std::holds_alternative<StageBoxes RunConfig::*>(setting.field);
  std::ostringstream text;
  if (real) {
    text << static_cast<float>(value);
  } else {
    text << static_cast<long long>(value);
  }
  return text.str();
}

bool withinRange(const SettingRange& range, double value) {
  if (!range.reason) return true;
  // NaN fails both comparisons, so any setting with a range refuses NaN.
  const bool aboveLow = range.lowOpen ? value > range.low : value >= range.low;
  const bool belowHigh = range.highOpen ? value < range.high : value <= range.high;
  return aboveLow && belowHigh;
}

void rejectSetting(const std::string& path, const std::string& setting, const std::string& value,
                   const std::string& reason) {
  // Example: "Configuration error in run.txt: swarms is 0; at least 1 swarm run is needed".
  throw InputError("Configuration error in " + path + ": " + setting + " is " + value + "; " + reason);
}

void checkSettingRange(const Setting& setting, const RunConfig& config, int stage, const std::string& path) {
  if (!setting.range.reason) return;
  const std::vector<std::string> parts = valuePartNames(setting.type);
  const int values = parts.empty() ? 1 : static_cast<int>(parts.size());
  // Radii that do not hold three values are not range-checked here.
  if (setting.type == SettingType::Radii && config.initialEyeRadii.total() != 3) return;
  // The first part out of range throws, so the parts after it are not checked.
  for (int part = 0; part < values; ++part) {
    const double value = settingNumber(setting, config, stage, part);
    if (withinRange(setting.range, value)) continue;
    // Builds names such as "searchSpaceRange2 Rot Y" or "initialEyeRadii B".
    const std::string name =
        setting.name + stageSuffix(setting, stage) + (parts.empty() ? std::string() : " " + parts[part]);
    rejectSetting(path, name, settingValueText(setting, value), setting.range.reason);
  }
}

}  // namespace veldor
