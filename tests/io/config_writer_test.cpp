// Writing a settings record back as a configuration file: what veldor reads from the written file is
// what it read from the original, value for value, for the examples, files of 0 to 2 stages, and every
// optional entry, the lens entries included.

#include "io/config_reader.h"
#include "io/config_writer.h"
#include "geometry/input_error.h"
#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace veldor {
namespace {

// Returns the record of `text` and veldor's echo of it.
RunConfig readText(const std::string& text, std::string& echo) {
  std::istringstream in(text);
  std::ostringstream printed;
  RunConfig config;
  // The same file name and fixed stamp keep the echo and output folder equal for both readings of
  // a case.
  readConfigurationStream(in, "t.cfg", config, printed, testing::kStamp);
  echo = printed.str();
  return config;
}

// Reads a whole file as text. A file that cannot be opened gives an empty text, which the case
// loop refuses.
std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Cases are the two example files, the fixture at 0 to 2 stages, values that test number printing
// (a large exponent, 1e-3, repeating fractions), an empty quoted mask, and the optional and lens
// entries.
TEST(ConfigWriterTest, WhatIsWrittenReadsBackAsTheSameSettings) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* example : {"example.cfg", "real-45deg.cfg"})
    cases.emplace_back(example, fileText(std::string(VELDOR_SOURCE_DIR) + "/examples/" + example));
  for (int stages : {0, 1, 2})
    cases.emplace_back(std::to_string(stages) + " stages", testing::joinLines(testing::configLinesWithStages(stages)));
  std::vector<std::string> awkward = testing::twoStageConfigLines();
  testing::setValue(awkward, "angleStep:", "0.0156");
  testing::setValue(awkward, "objFuncPercentage:", "0.333333");
  testing::setValue(awkward, "searchSpaceRange2:", "0.1 1e-3 3.4e+38 7 7 7 0.3 0.3 0.3 2 2 2");
  testing::setValue(awkward, "mask:", "\"\"");
  cases.emplace_back("awkward values and optional entries",
                     testing::joinLines(awkward) +
                         "lensDistortion: -0.0312\nrandomSeed: 4294967295\nposeRefinement: 1\noutputCheckPictures: 1\n");
  cases.emplace_back("pictures turned off", testing::joinLines(testing::twoStageConfigLines()) + "outputCheckPictures: 0\n");
  cases.emplace_back("the lens entries", testing::joinLines(testing::twoStageConfigLines()) +
                                             "poseRefinement: 1\nlensDistortion: -0.085\nlensDistortionK2: 0.031\n"
                                             "lensCoefficients: 2\nlensPerCamera: 1\n");
  cases.emplace_back("a lens chosen per image", testing::joinLines(testing::twoStageConfigLines()) +
                                                    "poseRefinement: 1\nlensPerCamera: auto\n");
  cases.emplace_back("one lens asked for", testing::joinLines(testing::twoStageConfigLines()) + "lensPerCamera: 0\n");
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(text.empty());
    std::string echo, echoAgain;
    // Reads the case, writes its record with configurationText, then reads the written text again.
    const RunConfig original = readText(text, echo);
    const std::string written = configurationText(original);
    const RunConfig again = readText(written, echoAgain);
    // The optional entries are echoed in file order, which the writer does not keep: compare the lines.
    const auto lines = [](const std::string& text) {
      std::multiset<std::string> all;
      std::istringstream in(text);
      // A multiset keeps repeated lines, such as blank ones, while ignoring their order.
      for (std::string line; std::getline(in, line);) all.insert(line);
      return all;
    };
    EXPECT_EQ(lines(echoAgain), lines(echo)) << written;
    // Writing the re-read record must give the same text, so a single round trip is already
    // stable.
    EXPECT_EQ(configurationText(again), written);
    EXPECT_EQ(again.outputFolder, original.outputFolder);
    EXPECT_EQ(again.lensDistortion, original.lensDistortion);
    EXPECT_EQ(again.lensDistortionK2, original.lensDistortionK2);
    EXPECT_EQ(again.lensCoefficients, original.lensCoefficients);
    EXPECT_EQ(again.hasLensPerCamera, original.hasLensPerCamera);
    EXPECT_EQ(again.lensPerCamera, original.lensPerCamera);
    EXPECT_EQ(again.chooseLensPerCamera, original.chooseLensPerCamera);
    EXPECT_EQ(again.randomSeed, original.randomSeed);
    EXPECT_EQ(again.hasOutputCheckPictures, original.hasOutputCheckPictures);
    EXPECT_EQ(again.outputCheckPictures, original.outputCheckPictures);
    // Bounds are compared for every stage read and every pose dimension, since the echo shows only
    // the widths.
    for (int stage = 0; stage < original.psoStages; ++stage)
      for (int d = 0; d < kPoseDimensions; ++d)
        EXPECT_EQ(again.searchSpaceRange[stage][d].upperBound, original.searchSpaceRange[stage][d].upperBound);
  }
}

TEST(ConfigWriterTest, RefusesATextThatAConfigurationCannotHold) {
  std::string echo;
  RunConfig config = readText(testing::joinLines(testing::twoStageConfigLines()), echo);
  // A blank would split the folder into two tokens on reading, so the writer refuses it and quotes
  // the value in its message.
  config.imageFolder = "my scans";
  try {
    configurationText(config);
    FAIL() << "a folder with a blank was written";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("imageFolder 'my scans'"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace veldor
