#pragma once
// A setting's value in the settings record: read out as a number or text, stored, and checked against
// the setting's range.

#include "io/run_config.h"
#include "io/setting_table.h"

#include <string>

namespace veldor {

/// Returns value `part` of `setting` in `config` (for a per-stage setting, of stage `stage`, 0-based):
/// the number itself; a switch as 1 or 0; a radius of initialEyeRadii (0 when the record has none); a
/// stage's search width as its upper minus its lower bound; 0 for a text.
double settingNumber(const Setting& setting, const RunConfig& config, int stage = 0, int part = 0);

/// Returns the text of `setting` in `config` (the folder name as the file gives it for outputFolder).
std::string settingText(const Setting& setting, const RunConfig& config);

/// Stores `value` as value `part` of `setting` (stage `stage`) in `config`: converted to the field's
/// type, a switch on when `value` is 1, a search width as the range [-value/2, value/2].
void storeSettingNumber(const Setting& setting, RunConfig& config, int stage, int part, double value);

/// Stores a text setting's `text` in `config`.
void storeSettingText(const Setting& setting, RunConfig& config, const std::string& text);

/// Returns `value` as the echo and the messages print the setting's field: a real of a float field
/// with six significant digits, any other as an integer.
std::string settingValueText(const Setting& setting, double value);

/// Returns whether `value` lies within `range` (NaN never does; a setting without a range takes all).
bool withinRange(const SettingRange& range, double value);

/// Throws InputError "Configuration error in <path>: <setting> is <value>; <reason>".
[[noreturn]] void rejectSetting(const std::string& path, const std::string& setting, const std::string& value,
                                const std::string& reason);

/// Throws rejectSetting for the first value of `setting` (stage `stage`) in `config` outside its range,
/// naming a value of several as "initialEyeRadii B".
void checkSettingRange(const Setting& setting, const RunConfig& config, int stage, const std::string& path);

}  // namespace veldor
