#include "io/config_writer.h"

#include "io/setting_table.h"
#include "io/setting_values.h"
#include "io/token_reader.h"
#include "geometry/input_error.h"

#include <cstdio>
#include <sstream>

namespace veldor {

namespace {

bool isWritten(const Setting& setting, const RunConfig& config);
std::string valueText(const Setting& setting, const RunConfig& config, int stage);
std::string real(float value);
std::string text(const std::string& value, const std::string& key);

}  // namespace

std::string configurationText(const RunConfig& config) {
  std::ostringstream file;
  const std::vector<Setting>& settings = configurationSettings();
  for (std::size_t row = 0; row < settings.size();) {
    if (settings[row].placement != Placement::PerStage) {
      const Setting& setting = settings[row++];
      if (isWritten(setting, config)) file << setting.name << ": " << valueText(setting, config, 0) << "\n";
      continue;
    }
    std::size_t end = row;
    while (end < settings.size() && settings[end].placement == Placement::PerStage) ++end;
    for (int stage = 0; stage < config.psoStages && stage < kMaxPsoStages; ++stage) {
      for (std::size_t k = row; k < end; ++k) {
        file << settings[k].name << stage + 1 << ": " << valueText(settings[k], config, stage) << "\n";
      }
    }
    row = end;
  }
  return file.str();
}

namespace {

// Whether the file holds `setting`: every fixed one; an optional one as its row says (given, or not at its
// default, or either).
bool isWritten(const Setting& setting, const RunConfig& config) {
  const bool given = setting.given && config.*setting.given;
  const bool notDefault = settingNumber(setting, config) != settingNumber(setting, RunConfig());
  switch (setting.written) {
    case Written::Always: return true;
    case Written::WhenGiven: return given;
    case Written::WhenNotDefault: return notDefault;
    case Written::WhenGivenOrOn: return given || settingNumber(setting, config) == 1.0;
  }
  return true;
}

// The value of `setting` (stage `stage`) as the file holds it: reals with the fewest digits that read back
// as the same float, integers and switches as integers, the radii as three reals (12 12 12 when the record
// has none), a stage's widths as twelve, lensPerCamera auto when it is chosen per image.
std::string valueText(const Setting& setting, const RunConfig& config, int stage) {
  const std::vector<std::string> parts = valuePartNames(setting.type);
  switch (setting.type) {
    case SettingType::Text: return text(settingText(setting, config), setting.name);
    case SettingType::Folder: return text(config.outputFolderName, setting.name);
    case SettingType::Real: return real(static_cast<float>(settingNumber(setting, config)));
    case SettingType::Radii:
      if (config.initialEyeRadii.total() != 3 || config.initialEyeRadii.type() != CV_32F) return "12 12 12";
      [[fallthrough]];
    case SettingType::Widths: {
      std::string values;
      for (std::size_t part = 0; part < parts.size(); ++part) {
        values += (part == 0 ? "" : " ") +
                  real(static_cast<float>(settingNumber(setting, config, stage, static_cast<int>(part))));
      }
      return values;
    }
    case SettingType::LensChoice:
      if (config.chooseLensPerCamera) return "auto";
      [[fallthrough]];
    default: return std::to_string(static_cast<long long>(settingNumber(setting, config, stage)));
  }
}

// The shortest decimal that reads back (as the reader reads reals) into the same float.
std::string real(float value) {
  char digits[64];
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*g", precision, static_cast<double>(value));
    if (parseReal(digits) == value) break;
  }
  return digits;
}

// A text value as one word: the reader ends a value at a blank and removes double quotes.
std::string text(const std::string& value, const std::string& key) {
  if (value.empty()) return "\"\"";
  if (value.find_first_of(" \t\r\n\v\f\"") != std::string::npos)
    throw InputError("Configuration error: " + key + " '" + value +
                     "' holds a blank or a double quote, which a configuration file cannot hold");
  return value;
}

}  // namespace

}  // namespace veldor
