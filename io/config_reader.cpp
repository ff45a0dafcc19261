#include "io/config_reader.h"

#include "io/setting_table.h"
#include "io/setting_values.h"
#include "io/timestamp.h"
#include "io/token_reader.h"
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
// One setting as read: its row, its stage, and its values (a text's in the record).
struct ReadSetting {
  const Setting* setting;
  int stage;
  std::vector<double> numbers;
};

ReadSetting readFixedSetting(TokenCursor& cursor, const Setting& setting, int stage, RunConfig& config,
                             const std::string& timestamp);
void echoGroup(const std::vector<ReadSetting>& group, const RunConfig& config, std::ostream& out);
std::string echoLabel(const std::string& name);
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out);
void readOptionalEntry(TokenCursor& cursor, const Setting& setting, const std::string& value, RunConfig& config,
                       std::ostream& out);
void checkOptionalEntries(const TokenCursor& cursor, const RunConfig& config);
std::string nearMissOf(const std::string& token, const std::vector<std::string>& labels);
int editDistance(const std::string& a, const std::string& b);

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
  const std::vector<Setting>& settings = configurationSettings();
  std::vector<ReadSetting> group;  // read, waiting to be echoed with the next
  auto read = [&](const Setting& setting, int stage) {
    group.push_back(readFixedSetting(cursor, setting, stage, config, timestamp));
    if (setting.echo.withNext) return;
    echoGroup(group, config, out);
    group.clear();
    // More stages than the record holds are refused before any stage is read.
    if (setting.type == SettingType::StageCount) {
      checkSettingRange(setting, config, 0, path);
      cursor.stageCount = config.psoStages < 0 ? 0 : config.psoStages;
    }
  };
  for (std::size_t row = 0; row < settings.size() && settings[row].placement != Placement::Optional;) {
    if (settings[row].placement == Placement::Fixed) {
      read(settings[row++], 0);
      continue;
    }
    std::size_t end = row;
    while (end < settings.size() && settings[end].placement == Placement::PerStage) ++end;
    for (int stage = 0; stage < cursor.stageCount; ++stage) {
      for (std::size_t k = row; k < end; ++k) read(settings[k], stage);
    }
    // The run's folder carries the first stage's generations and particles.
    if (cursor.stageCount > 0) {
      config.outputFolder += " " + std::to_string(config.psoGenerations[0]) + " " + std::to_string(config.psoParticles[0]);
    }
    row = end;
  }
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
    const std::string total = std::to_string(baseConfigurationWords() + wordsPerStage() * stages);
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

// Reads `setting`'s label and value(s) at the cursor into `config`. The output folder's name gives the
// run's folder (`timestamp` appended) and the base of its output names.
ReadSetting readFixedSetting(TokenCursor& cursor, const Setting& setting, int stage, RunConfig& config,
                             const std::string& timestamp) {
  const std::string key = setting.name + (setting.placement == Placement::PerStage ? std::to_string(stage + 1) : "");
  ReadSetting read{&setting, stage, {}};
  const std::vector<std::string> parts = valuePartNames(setting.type);
  switch (setting.type) {
    case SettingType::Text:
      storeSettingText(setting, config, readText(cursor, key));
      break;
    case SettingType::Folder: {
      const std::string name = readText(cursor, key);
      config.outputFolderName = name;
      config.outputFolder = composeOutputFolder(config.imageFolder, name, timestamp);
      config.outputBaseName = config.imageFolder.empty() ? name : config.imageFolder + "/" + name;
      break;
    }
    case SettingType::Real:
      read.numbers.push_back(readReal(cursor, key));
      break;
    case SettingType::Switch:
      read.numbers.push_back(readSwitch(cursor, key) ? 1.0 : 0.0);
      break;
    case SettingType::Radii:
    case SettingType::Widths:
      nextLabel(cursor, key);
      for (const std::string& part : parts) {
        const std::string valueKey = key + " " + part;
        read.numbers.push_back(checkedReal(cursor, valueKey, nextValueToken(cursor, valueKey)));
      }
      break;
    default:
      read.numbers.push_back(readInteger(cursor, key));
      break;
  }
  for (std::size_t part = 0; part < read.numbers.size(); ++part) {
    storeSettingNumber(setting, config, stage, static_cast<int>(part), read.numbers[part]);
  }
  return read;
}

// Echoes the settings read together, each on its line or lines where shown, and the blank lines after them
// when any was shown.
void echoGroup(const std::vector<ReadSetting>& group, const RunConfig& config, std::ostream& out) {
  bool anyShown = false;
  for (const ReadSetting& read : group) {
    const Setting& setting = *read.setting;
    const SettingEcho& echo = setting.echo;
    if (echo.shown && !echo.shown(config)) continue;
    const double number = read.numbers.empty() ? 0.0 : read.numbers[0];
    if (!echo.valueNames.empty() && !(number >= 0 && number < echo.valueNames.size())) continue;
    anyShown = true;
    const std::string name =
        setting.name + (setting.placement == Placement::PerStage ? std::to_string(read.stage + 1) : "");
    out << std::string(echo.blankLinesBefore, '\n') << echoLabel(name);
    if (!echo.valueNames.empty()) {
      out << echo.valueNames[static_cast<std::size_t>(number)];
    } else if (setting.type == SettingType::Folder) {
      out << config.outputFolder;
    } else if (setting.type == SettingType::Text) {
      out << settingText(setting, config);
    } else if (setting.type == SettingType::Radii || setting.type == SettingType::Widths) {
      // "A:12	B:12	C:12" on one line; the widths as four lines of three, one per pose group.
      const std::vector<std::string> parts = valuePartNames(setting.type);
      for (std::size_t part = 0; part < parts.size(); ++part) {
        const std::size_t blank = parts[part].find(' ');
        const std::string axis = blank == std::string::npos ? parts[part] : parts[part].substr(blank + 1);
        if (blank != std::string::npos && part % 3 == 0) {
          out << (part == 0 ? "" : "\n\t\t\t\t") << parts[part].substr(0, blank);
        }
        out << (part == 0 && blank == std::string::npos ? "" : "\t") << axis
            << (blank == std::string::npos ? ":" : ": ") << settingValueText(setting, read.numbers[part]);
      }
    } else {
      out << settingValueText(setting, number);
    }
    out << "\n";
  }
  if (anyShown) out << std::string(group.back().setting->echo.blankLinesAfter, '\n');
}

// Returns "\t<name>:" and the tabs that bring the value to column 32 (tab stops every 8 columns; one
// tab at least).
std::string echoLabel(const std::string& name) {
  std::string label = "\t" + name + ":";
  std::size_t column = 8 + name.size() + 1;
  do {
    label += '\t';
    column = (column / 8 + 1) * 8;
  } while (column < 32);
  return label;
}

// The optional entries after genericFolderName: the rest of the file is scanned, a token equal to one
// of their labels takes the next token as its value, and every other token is ignored as before, with a
// warning when it is a near miss of a label (nearMissOf). Each entry is echoed where it stands; an
// entry may be given once.
void readOptionalEntries(TokenCursor& cursor, RunConfig& config, std::ostream& out) {
  std::vector<const Setting*> entries;
  std::vector<std::string> labels;
  for (const Setting& setting : configurationSettings()) {
    if (setting.placement != Placement::Optional) continue;
    entries.push_back(&setting);
    labels.push_back(std::string(setting.name) + ":");
  }
  std::vector<bool> seen(labels.size(), false);
  for (std::string token; readWord(cursor, token);) {
    const auto found = std::find(labels.begin(), labels.end(), token);
    if (found == labels.end()) {
      const std::string meant = nearMissOf(token, labels);
      if (!meant.empty()) {
        out << "\t --(!) Warning: " << token << " in " << cursor.path << " (line " << cursor.tokenLine
            << ") is not an entry veldor knows and is ignored; did you mean " << meant << "?\n";
      }
      continue;
    }
    const auto entry = static_cast<std::size_t>(found - labels.begin());
    const std::string key = entries[entry]->name;
    if (seen[entry]) {
      throw InputError("Configuration error in " + cursor.path + ": " + key + " is given twice (line " +
                       std::to_string(cursor.tokenLine) + ")");
    }
    seen[entry] = true;
    std::string value;
    if (!readWord(cursor, value)) {
      throw InputError("Configuration error in " + cursor.path + ": the file ends before the value of " + key);
    }
    readOptionalEntry(cursor, *entries[entry], value, config, out);
  }
  checkOptionalEntries(cursor, config);
}

// Reads the value token of an optional entry into `config`, refusing one outside its range, and echoes it.
void readOptionalEntry(TokenCursor& cursor, const Setting& setting, const std::string& value, RunConfig& config,
                       std::ostream& out) {
  const std::string key = setting.name;
  if (setting.given) config.*setting.given = true;
  if (setting.type == SettingType::LensChoice && value == "auto") {
    config.chooseLensPerCamera = true;
    out << echoLabel(key) << "auto\n";
    return;
  }
  double number = 0.0;
  if (setting.type == SettingType::Real) {
    number = checkedReal(cursor, key, value);
  } else if (setting.type == SettingType::Seed) {
    const std::optional<long long> integer = leadingInteger(value);
    if (!integer) rejectToken(cursor, key, value, "it has no leading number");
    number = static_cast<double>(*integer);
  } else {
    number = checkedInteger(cursor, key, value);
  }
  if (!withinRange(setting.range, number)) rejectToken(cursor, key, value, setting.range.reason);
  storeSettingNumber(setting, config, 0, 0, number);
  echoGroup({ReadSetting{&setting, 0, {number}}}, config, out);
}

// Refuses optional entries that need one another.
void checkOptionalEntries(const TokenCursor& cursor, const RunConfig& config) {
  const std::string k1 = settingName(&RunConfig::lensDistortion);
  const std::string k2 = settingName(&RunConfig::lensDistortionK2);
  // k2 belongs to a known lens: without k1 the lens would still be estimated and k2 lost.
  if (config.hasLensDistortionK2 && !config.hasLensDistortion) {
    throw InputError("Configuration error in " + cursor.path + ": " + k2 + " is given without " + k1 +
                     "; a known lens needs both (" + k1 + ": 0 for a lens of k2 alone)");
  }
  // The test camera's own lens is measured by the refinement: without it, that lens would be unknown.
  if ((config.lensPerCamera || config.chooseLensPerCamera) && !config.poseRefinement) {
    throw InputError("Configuration error in " + cursor.path + ": " + settingName(&RunConfig::lensPerCamera) + " " +
                     (config.lensPerCamera ? "1" : "auto") +
                     " gives the test camera a lens of its own, which the refinement measures; it needs " +
                     settingName(&RunConfig::poseRefinement) + " 1");
  }
}

// Returns the one of `labels` (each ending with its colon) that `token` nearly is: the same but for its
// colon or letter case, or within two letters typed wrong, left out, added or swapped ("randomseed:",
// "poseRefinement", "lensDistorsion:"); empty for any other token. Every label is long enough that no
// value or ordinary word comes this close.
std::string nearMissOf(const std::string& token, const std::vector<std::string>& labels) {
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

}  // namespace

}  // namespace veldor
