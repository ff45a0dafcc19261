#pragma once
// The template configuration of a batch: veldor's fixed-order words, with the entries a batch task
// must set (where the images are, which are registered, where results go) written over.

#include <string>
#include <vector>

namespace veldor::batch {

/// A configuration as its words in file order (labels and values).
struct ConfigWords {
  std::vector<std::string> words;
  int stages = 0;
  bool hasRandomSeed = false;  // the optional last entry "randomSeed: N"
};

/// Word positions of the values a batch reads or sets (the label is the word before each).
namespace config_value {
constexpr int kImageFolder = 1, kBody = 3, kExtension = 5, kInitialTest = 7, kFinalTest = 9, kSimultaneous = 11,
              kReference = 13, kExternalMasks = 15, kExternalFeaturesMasks = 19, kExternalRegistrPts = 23,
              kOutputFolder = 27, kSwarms = 41, kRansacInitialization = 43, kPsoStages = 45;
constexpr int kFirstStage = 46, kWordsPerStage = 17;
// After the stages, counted from the first word behind them.
constexpr int kOutputProjectedImage = 3, kOutputControlPts = 11, kControlPts = 13, kGenericFolderName = 15,
              kRandomSeed = 17;
constexpr int kWordsAfterStages = 16;
}  // namespace config_value

/// Returns the words of the configuration text. `source` names the file in messages. Throws
/// InputError naming it when psoStages is outside 0..10 or the word count is not the one a
/// configuration with that many stages has (with or without the randomSeed entry).
ConfigWords parseConfigWords(const std::string& text, const std::string& source);

/// Returns the words of the template file. Throws InputError naming it when it cannot be read or
/// is malformed, and when it asks for external masks or point files, which a batch cannot provide.
ConfigWords readTemplate(const std::string& path);

/// Returns the position of a value behind the stages (config_value::kOutputControlPts and the like).
int afterStages(const ConfigWords& config, int offset);

/// Returns the configuration of one task: the template with imageFolder ".", body "img", the
/// reference's extension, reference 0, test images 1..tests, one test image at a time, outputFolder
/// "out" (each attempt of the pair step sets its own), the registered image on, control points
/// mapped from control_points files when `controlPoints`, and the fixed-name output folder off. One
/// entry per line.
std::string taskConfiguration(const ConfigWords& config, const std::string& extension, int tests,
                              bool controlPoints);

/// Returns whether the template registers one test image at a time, so that pairs sharing a
/// reference can run in one task that loads the reference once.
bool allowsSeveralTests(const ConfigWords& config);

}  // namespace veldor::batch
