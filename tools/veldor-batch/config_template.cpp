#include "tools/veldor-batch/config_template.h"

#include "geometry/input_error.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace veldor::batch {

namespace {

// The integer at the start of a word, as veldor reads it ("7abc" is 7, "x" is 0).
long leadingInteger(const std::string& word) { return std::strtol(word.c_str(), nullptr, 10); }

// Returns how many value words follow each label, entry by entry, for `stages` stages.
std::vector<int> entryWidths(int stages, bool seed) {
  std::vector<int> widths(16, 1);
  widths.push_back(3);  // initialEyeRadii
  widths.insert(widths.end(), 5, 1);  // lens distance, angleStep, swarms, ransacInitialization, psoStages
  for (int s = 0; s < stages; ++s) widths.insert(widths.end(), {1, 1, 12});
  widths.insert(widths.end(), 8, 1);
  if (seed) widths.push_back(1);
  return widths;
}

}  // namespace

ConfigWords parseConfigWords(const std::string& text, const std::string& source) {
  ConfigWords config;
  std::istringstream in(text);
  std::string word;
  while (in >> word) config.words.push_back(word);
  using namespace config_value;
  if (static_cast<int>(config.words.size()) <= kPsoStages)
    throw InputError(source + ": the configuration ends after " + std::to_string(config.words.size()) +
                     " words, before the value of psoStages");
  const long stages = leadingInteger(config.words[kPsoStages]);
  if (stages < 0 || stages > 10)
    throw InputError(source + ": psoStages " + config.words[kPsoStages] + " is outside 0..10");
  config.stages = static_cast<int>(stages);
  const int plain = kFirstStage + config.stages * kWordsPerStage + kWordsAfterStages;
  const int count = static_cast<int>(config.words.size());
  if (count != plain && count != plain + 2)
    throw InputError(source + ": " + std::to_string(count) + " words; a configuration with " +
                     std::to_string(config.stages) + " stage(s) has " + std::to_string(plain) + " (or " +
                     std::to_string(plain + 2) + " with randomSeed)");
  config.hasRandomSeed = count == plain + 2;
  return config;
}

ConfigWords readTemplate(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::ostringstream text;
  text << file.rdbuf();
  ConfigWords config = parseConfigWords(text.str(), path);
  using namespace config_value;
  for (int position : {kExternalMasks, kExternalFeaturesMasks, kExternalRegistrPts}) {
    if (leadingInteger(config.words[position]) == 1)
      throw InputError(path + ": " + config.words[position - 1] +
                       " 1 needs files next to every image, which a batch does not provide; set it to 0");
  }
  return config;
}

int afterStages(const ConfigWords& config, int offset) {
  return config_value::kFirstStage + config.stages * config_value::kWordsPerStage + offset;
}

std::string taskConfiguration(const ConfigWords& config, const std::string& extension, int tests,
                              bool controlPoints) {
  using namespace config_value;
  std::vector<std::string> words = config.words;
  words[kImageFolder] = ".";
  words[kBody] = "img";
  words[kExtension] = extension;
  words[kInitialTest] = "1";
  words[kFinalTest] = std::to_string(tests);
  words[kSimultaneous] = "1";
  words[kReference] = "0";
  words[kOutputFolder] = "out";
  words[afterStages(config, kOutputProjectedImage)] = "1";
  words[afterStages(config, kOutputControlPts)] = controlPoints ? "1" : "0";
  words[afterStages(config, kControlPts)] = "control_points";
  words[afterStages(config, kGenericFolderName)] = "0";
  std::ostringstream text;
  std::size_t next = 0;
  for (int width : entryWidths(config.stages, config.hasRandomSeed)) {
    text << words[next++];
    for (int k = 0; k < width; ++k) text << " " << words[next++];
    text << "\n";
  }
  return text.str();
}

bool allowsSeveralTests(const ConfigWords& config) {
  return leadingInteger(config.words[config_value::kSimultaneous]) == 1;
}

}  // namespace veldor::batch
