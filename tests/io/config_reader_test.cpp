/*
 * Tests the configuration reader and the token parsers it builds on. Most tests take the fixture's
 * two-stage or n-stage lines, change one value with setValue, join them, and read the text through
 * readText or readError. Both wrap readConfigurationStream with a fixed stamp and the name
 * test.cfg. Each test then checks one of three results: the echo the reader writes, the fields of
 * the RunConfig it fills, or the exact text of the InputError it throws. Optional entries are
 * tested by appending them after the fixture's last line.
 */
#include "io/config_reader.h"

#include "app/config_check.h"
#include "io/setting_table.h"

#include "io/timestamp.h"
#include "io/token_reader.h"
#include "geometry/input_error.h"
#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace veldor {
namespace {

using testing::configLinesWithStages;
using testing::joinLines;
using testing::kStamp;
using testing::setValue;
using testing::tokensOf;
using testing::twoStageConfigLines;

// Reads `text` as a configuration named "test.cfg"; returns the echo.
std::string readText(const std::string& text, RunConfig& config) {
  std::istringstream in(text);
  std::ostringstream echo;
  // Passing the fixed kStamp instead of the current time keeps the composed output folder, and so
  // the echo, the same on every run.
  readConfigurationStream(in, "test.cfg", config, echo, kStamp);
  return echo.str();
}

// Returns the message of the InputError the reader throws, or "(no error)" when the text reads
// through. The record is discarded, and exceptions of other types are not caught, so they fail the
// calling test.
std::string readError(const std::string& text) {
  RunConfig config;
  try {
    readText(text, config);
  } catch (const InputError& error) {
    return error.what();
  }
  return "(no error)";
}

// Each token goes through all four parsers. A leading number is enough ("7abc" gives 7, "45.7"
// gives integer 45). Integers clamp to INT_MIN or INT_MAX, a float beyond range becomes ±infinity,
// and parseText drops every double quote, so da"ta gives data.
TEST(TokenRules, EachTokenReadsAsEveryKindOfValue) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* token;
    int integer;
    float real;
    bool isOn;
    const char* text;
  };
  // In every row the switch is on exactly when the integer reading is 1, which is why "1.0", "01"
  // and "1e39" are on while "2" and "-1" are off.
  const Case cases[] = {
      {"7abc", 7, 7.0f, false, "7abc"},
      {"abc", 0, 0.0f, false, "abc"},
      {"1.0", 1, 1.0f, true, "1.0"},
      {"01", 1, 1.0f, true, "01"},
      {"1", 1, 1.0f, true, "1"},
      {"2", 2, 2.0f, false, "2"},
      {"-1", -1, -1.0f, false, "-1"},
      {"45.7", 45, 45.7f, false, "45.7"},
      {"\"\"", 0, 0.0f, false, ""},
      {"\"runs\"", 0, 0.0f, false, "runs"},
      {"da\"ta", 0, 0.0f, false, "data"},
      {"\"1\"", 0, 0.0f, false, "1"},
      {"99999999999", INT_MAX, 1e11f, false, "99999999999"},
      {"-99999999999", INT_MIN, -1e11f, false, "-99999999999"},
      {"3.4028235e38", 3, std::numeric_limits<float>::max(), false, "3.4028235e38"},
      {"1e39", 1, inf, true, "1e39"},
      {"-1e39", -1, -inf, false, "-1e39"},
      {"", 0, 0.0f, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(parseInteger(c.token), c.integer);
    EXPECT_EQ(parseReal(c.token), c.real);
    EXPECT_EQ(parseSwitch(c.token), c.isOn);
    EXPECT_EQ(parseText(c.token), c.text);
  }
  // NaN never compares equal to itself, so EXPECT_EQ could not pass on it; this token is checked
  // with std::isnan outside the table.
  EXPECT_TRUE(std::isnan(parseReal("nan")));
}

TEST(ConfigReader, EchoesATwoStageFileExactly) {
  testing::ScratchFolder folder;
  const std::string path = folder.write("two_stage.cfg", joinLines(twoStageConfigLines()));
  RunConfig config;
  std::ostringstream echo;
  readConfiguration(path, config, echo, kStamp);
  // A file name is echoed only when its switch is on, so mask appears and the features mask does
  // not. Switches carry YES or NO, camera2FOV prints 45 with no fraction, and the output folder is
  // shown without the stage suffix the record carries. Each stage's widths take four rows.
  const std::string expected =
      "Config file to load: " + path + "\n\n" +
      "Parameters read: \n"
      "\timageFolder:\t\tdata\n"
      "\timageBodyName:\t\timg\n"
      "\timageExtension:\t\tpng\n"
      "\tinitialTestImage:\t1\n"
      "\tfinalTestImage:\t\t4\n"
      "\tsimultaneousTestImages:\t1\n"
      "\treferenceImage:\t\t0\n\n"
      "\texternalMasks:\t\t1 YES\n"
      "\tmask:\t\t\tmask.png\n"
      "\texternalFeaturesMasks:\t0 NO\n"
      "\texternalRegistrPts:\t1 YES\n"
      "\tregistrationPts:\tpoints.txt\n"
      "\n\toutputFolder:\t\tdata/runs/2017-06-30 14.05.09\n\n"
      "\tcamera1FOV:\t\t45.7\n"
      "\tcamera2FOV:\t\t45\n"
      "\tinitialEyeRadii:\tA:12\tB:12.5\tC:11\n"
      "\tlensToCorneaDistRefImg:\t10\n\n"
      "\tangleStep:\t\t0.5\n\n"
      "\tswarms:\t\t\t5\n"
      "\n\transacInitialization:\t1 YES\n"
      "\n\tpsoStages:\t\t2\n\n"
      "\tpsoGenerations1:\t200\n"
      "\tpsoParticles1:\t\t100\n"
      "\tsearchSpaceRange1:\tTrans\tX: 2\tY: 2\tZ: 2\n"
      "\t\t\t\tRot\tX: 10\tY: 10\tZ: 10\n"
      "\t\t\t\tRad\tA: 1\tB: 1\tC: 1\n"
      "\t\t\t\teRot\tX: 10\tY: 10\tZ: 10\n"
      "\tpsoGenerations2:\t100\n"
      "\tpsoParticles2:\t\t50\n"
      "\tsearchSpaceRange2:\tTrans\tX: 0.5\tY: 0.5\tZ: 0.5\n"
      "\t\t\t\tRot\tX: 2\tY: 2\tZ: 2\n"
      "\t\t\t\tRad\tA: 0.25\tB: 0.25\tC: 0.25\n"
      "\t\t\t\teRot\tX: 5\tY: 5\tZ: 5\n"
      "\n\tobjFuncPercentage:\t0.9\n\n"
      "\toutputProjectedImage:\t1 YES\n"
      "\toutputSphereFloatPts:\t0 NO\n"
      "\toutputImageFloatPts:\t0 NO\n"
      "\toutputIntermStuff:\t0 NO\n"
      "\toutputControlPts:\t2 AUTOMATIC POINTS\n"
      "\tcontrolPts:\t\tcontrol\n\n"
      "\tgenericFolderName:\t0 NO\n"
      "\n";
  EXPECT_EQ(echo.str(), expected);
}

TEST(ConfigReader, FillsEveryFieldOfTheRecord) {
  RunConfig config;
  readText(joinLines(twoStageConfigLines()), config);
  EXPECT_EQ(config.imageFolder, "data");
  EXPECT_EQ(config.imageBodyName, "img");
  EXPECT_EQ(config.imageExtension, "png");
  EXPECT_EQ(config.initialTestImage, 1);
  EXPECT_EQ(config.finalTestImage, 4);
  EXPECT_EQ(config.simultaneousTestImages, 1);
  EXPECT_EQ(config.referenceImage, 0);
  EXPECT_TRUE(config.externalMasks);
  EXPECT_EQ(config.mask, "mask.png");
  EXPECT_FALSE(config.externalFeaturesMasks);
  // The features mask name is stored even though externalFeaturesMasks is off and the echo leaves
  // it out.
  EXPECT_EQ(config.featuresMask, "features.png");
  EXPECT_TRUE(config.externalRegistrPts);
  EXPECT_EQ(config.registrationPts, "points.txt");
  EXPECT_EQ(config.camera1FOV, 45.7f);
  EXPECT_EQ(config.camera2FOV, 45.0f);  // a whole number of degrees
  // cv::Size takes width first, so Size(3, 1) is one row of three radii, read with at<float>(0,
  // i).
  ASSERT_EQ(config.initialEyeRadii.type(), CV_32F);
  ASSERT_EQ(config.initialEyeRadii.size(), cv::Size(3, 1));
  EXPECT_EQ(config.initialEyeRadii.at<float>(0, 0), 12.0f);
  EXPECT_EQ(config.initialEyeRadii.at<float>(0, 1), 12.5f);
  EXPECT_EQ(config.initialEyeRadii.at<float>(0, 2), 11.0f);
  EXPECT_EQ(config.lensToCorneaDistRefImg, 10.0f);
  EXPECT_EQ(config.angleStep, 0.5f);
  EXPECT_EQ(config.swarms, 5);
  EXPECT_TRUE(config.ransacInitialization);
  EXPECT_EQ(config.psoStages, 2);
  EXPECT_EQ(config.psoGenerations[0], 200);
  EXPECT_EQ(config.psoParticles[0], 100);
  EXPECT_EQ(config.psoGenerations[1], 100);
  EXPECT_EQ(config.psoParticles[1], 50);
  EXPECT_EQ(config.psoGenerations[2], 0);
  // Widths in file order: translation, rotation, radii, ellipsoid rotation.
  EXPECT_EQ(config.searchSpaceRange[0][0].upperBound, 1.0f);
  // Each width becomes bounds of half its size on either side of zero. The 12 dimensions run
  // translation 0 to 2, rotation 3 to 5, radii 6 to 8, ellipsoid rotation 9 to 11. So Rot X, width
  // 10, gives lower bound -5, and Rad A, width 1, gives 0.5.
  EXPECT_EQ(config.searchSpaceRange[0][3].lowerBound, -5.0f);
  EXPECT_EQ(config.searchSpaceRange[0][6].upperBound, 0.5f);
  // Stage 2: Rad C has width 0.25, giving upper bound 0.125; eRot Z has width 5, giving lower
  // bound -2.5.
  EXPECT_EQ(config.searchSpaceRange[1][8].upperBound, 0.125f);
  EXPECT_EQ(config.searchSpaceRange[1][11].lowerBound, -2.5f);
  // Stage slots past psoStages stay at zero.
  EXPECT_EQ(config.searchSpaceRange[2][0].stepCount, 0);
  EXPECT_EQ(config.objFuncPercentage, 0.9f);
  EXPECT_TRUE(config.outputOptions.outputProjectedImage);
  EXPECT_FALSE(config.outputOptions.outputSphereFloatPts);
  EXPECT_FALSE(config.outputOptions.outputImageFloatPts);
  EXPECT_FALSE(config.outputOptions.outputIntermStuff);
  EXPECT_EQ(config.outputOptions.outputControlPts, 2);
  EXPECT_EQ(config.controlPts, "control");
  EXPECT_FALSE(config.genericFolderName);
  // The record's folder adds the first stage's generations and particles, 200 and 100, after the
  // stamp. outputBaseName holds only the image folder and the output name.
  EXPECT_EQ(config.outputFolder, "data/runs/2017-06-30 14.05.09 200 100");
  EXPECT_EQ(config.outputBaseName, "data/runs");
}

TEST(ConfigReader, LineLayoutDoesNotMatter) {
  const std::vector<std::string> lines = twoStageConfigLines();
  RunConfig perLine, oneLine, perToken;
  const std::string expected = readText(joinLines(lines), perLine);
  // Joined with blanks, the whole file is one line; the echo must not depend on where lines break.
  EXPECT_EQ(readText(joinLines(lines, " "), oneLine), expected);
  // Every token on its own line, with tabs and Windows line ends, and trailing words ignored.
  std::string spread;
  // The tab and the carriage return have to count as separators, or a \r left on each token would
  // end up inside its value and change the echo.
  for (const std::string& token : tokensOf(joinLines(lines))) spread += "\t" + token + "\r\n";
  EXPECT_EQ(readText(spread + "trailing words\n", perToken), expected);
  EXPECT_EQ(oneLine.outputFolder, perLine.outputFolder);
  // Index 7 is stage 2's second radius, so this checks that token-per-line input still reaches the
  // last stage intact.
  EXPECT_EQ(perToken.searchSpaceRange[1][7].upperBound, perLine.searchSpaceRange[1][7].upperBound);
}

// When a label names a setting other than the one whose value comes next, reading stops with an
// error naming the expected setting, the label found and the line it stands on. A file whose
// values have slipped against their settings is refused instead of being read into the wrong
// fields.
TEST(ConfigReader, AShiftedFileIsStoppedWhereALabelNamesAnotherSetting) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
    const char* message;
  };
  // Deletes the first line that starts with the label and a blank, moving every later value up by
  // one setting.
  const auto removeLine = [](std::vector<std::string>& lines, const std::string& label) {
    lines.erase(std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(label + " ", 0) == 0; }));
  };
  // The swap exchanges stage 1's three lines (generations, particles, ranges) with stage 2's. An
  // optional entry placed before genericFolderName meets the check for that last setting. When a
  // value is missing, the next label is taken as the value, and the message says so and points to
  // a blank as a possible cause.
  const Case cases[] = {
      {"stage lines left in after psoStages 0", [](std::vector<std::string>& l) { setValue(l, "psoStages:", "0"); },
       "expected objFuncPercentage, found psoGenerations1: (line 23)"},
      {"a deleted line", [&](std::vector<std::string>& l) { removeLine(l, "camera2FOV:"); },
       "expected camera2FOV, found initialEyeRadii: (line 16)"},
      {"a missing stage", [&](std::vector<std::string>& l) { setValue(l, "psoStages:", "3"); },
       "expected psoGenerations3, found objFuncPercentage: (line 29)"},
      {"stages in the wrong order",
       [](std::vector<std::string>& l) { std::swap(l[22], l[25]), std::swap(l[23], l[26]), std::swap(l[24], l[27]); },
       "expected psoGenerations1, found psoGenerations2: (line 23)"},
      {"a repeated line", [](std::vector<std::string>& l) { l.insert(l.begin() + 19, "swarms: 5"); },
       "expected ransacInitialization, found swarms: (line 21)"},
      {"an optional entry before the end", [](std::vector<std::string>& l) { l.insert(l.begin() + 35, "randomSeed: 4"); },
       "expected genericFolderName, found randomSeed: (line 36)"},
      {"a label without its colon", [](std::vector<std::string>& l) { l[19] = "angleStep 5"; },
       "expected swarms, found angleStep (line 20)"},
      {"a missing value", [](std::vector<std::string>& l) { l[2] = "imageExtension:"; },
       "expected the value of imageExtension, found the label initialTestImage: (line 4); a value before it is "
       "missing or holds a blank"},
      // "my data" becomes two words, so the label of imageBodyName is read as its value.
      {"a quoted path with a blank", [](std::vector<std::string>& l) { setValue(l, "imageFolder:", "\"my data\""); },
       "expected the value of imageBodyName, found the label imageBodyName: (line 2); a value before it is "
       "missing or holds a blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = twoStageConfigLines();
    // Every case edits a fresh copy of the fixture, so the edits never add up.
    c.edit(lines);
    EXPECT_EQ(readError(joinLines(lines)), std::string("Configuration error in test.cfg: ") + c.message);
  }
}

TEST(ConfigReader, FreeLabelsStayValid) {
  // Labels are any words: other words, other case, no colon, or a colon alone read as before.
  RunConfig named, free;
  const std::string expected = readText(joinLines(twoStageConfigLines()), named);
  std::string text;
  int n = 0;
  for (const std::string& line : twoStageConfigLines()) {
    // Keeps everything from the first blank on and replaces only the label. Every fixture line
    // must hold a blank, since substr throws on npos.
    const std::string values = line.substr(line.find(' '));
    const std::string labels[] = {"Label", "swarms_", ":", "#", "value" + std::to_string(n)};
    text += labels[n % 5] + values + "\n";
    ++n;
  }
  // An identical echo shows that the reader placed every value by its position alone.
  EXPECT_EQ(readText(text, free), expected);
  EXPECT_EQ(free.outputFolder, named.outputFolder);
  // settingNamedBy drops one trailing colon. A stage number of any size is accepted as a name,
  // although at most 10 stages can be read.
  EXPECT_EQ(settingNamedBy("psoGenerations12:"), "psoGenerations12");
  for (const char* optional : {"lensDistortionK2:", "lensCoefficients:", "lensPerCamera:"}) {
    EXPECT_EQ(settingNamedBy(optional), std::string(optional).substr(0, std::string(optional).size() - 1));
  }
  // An empty result means the word names no setting and stays a free label: no colon, a stage
  // number with a leading zero, another letter case, or a doubled colon.
  EXPECT_EQ(settingNamedBy("searchSpaceRange"), "");
  EXPECT_EQ(settingNamedBy("psoParticles01:"), "");
  EXPECT_EQ(settingNamedBy("Swarms:"), "");
  EXPECT_EQ(settingNamedBy("swarms::"), "");
}

// Each refusal names the setting, the component for multi-value settings, the token and its line.
// There are three reasons: no leading number, an integer outside the int range, or a real that is
// NaN, infinite or beyond float range. So 99999999999 is refused here even though parseInteger
// alone clamps it, and 1e308 is refused because it overflows a float.
TEST(ConfigReader, RefusesValuesThatDoNotReadAsNumbers) {
  struct Case {
    const char* label;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"swarms:", "abc", "swarms is abc (line 20); it has no leading number"},
      {"psoGenerations1:", "ten", "psoGenerations1 is ten (line 23); it has no leading number"},
      {"initialEyeRadii:", "12 twelve 12", "initialEyeRadii B is twelve (line 17); it has no leading number"},
      {"externalMasks:", "yes", "externalMasks is yes (line 8); it has no leading number"},
      {"psoParticles1:", "99999999999",
       "psoParticles1 is 99999999999 (line 24); it lies beyond the integer range -2147483648 .. 2147483647"},
      {"initialTestImage:", "-2147483649",
       "initialTestImage is -2147483649 (line 4); it lies beyond the integer range -2147483648 .. 2147483647"},
      {"objFuncPercentage:", "nan", "objFuncPercentage is nan (line 29); it must be a finite number within ±3.4e38"},
      {"camera1FOV:", "1e308", "camera1FOV is 1e308 (line 15); it must be a finite number within ±3.4e38"},
      {"lensToCorneaDistRefImg:", "inf",
       "lensToCorneaDistRefImg is inf (line 18); it must be a finite number within ±3.4e38"},
      {"camera2FOV:", "-inf", "camera2FOV is -inf (line 16); it has no leading number"},
      {"searchSpaceRange2:", "1 1 1 1 1 1 1 1 1 1 1 -1e39",
       "searchSpaceRange2 eRot Z is -1e39 (line 28); it must be a finite number within ±3.4e38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> lines = twoStageConfigLines();
    setValue(lines, c.label, c.value);
    EXPECT_EQ(readError(joinLines(lines)), std::string("Configuration error in test.cfg: ") + c.message);
  }
  // A leading number is enough, as before: "7abc" reads 7 and a switch "1.0" is on.
  std::vector<std::string> lines = twoStageConfigLines();
  setValue(lines, "swarms:", "7abc");
  setValue(lines, "externalFeaturesMasks:", "1.0");
  RunConfig config;
  readText(joinLines(lines), config);
  EXPECT_EQ(config.swarms, 7);
  EXPECT_TRUE(config.externalFeaturesMasks);
}

TEST(ConfigReader, TheReadmeExampleReadsAsShown) {
  std::ifstream readme(std::string(VELDOR_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << readme.rdbuf();
  const std::string start = "```text\nimageFolder:";
  const std::size_t begin = text.str().find(start);
  // The offsets below only make sense if the block exists, so the test stops here.
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = text.str().find("```", begin + 3);
  // The opening fence "```text\n" is 8 characters, so the example starts 8 past begin. The closing
  // fence is searched from begin + 3 so that the opening one is not found again.
  const std::string example = text.str().substr(begin + 8, end - begin - 8);
  RunConfig config;
  EXPECT_NO_THROW(readText(example, config));
  // The documented example must also pass the checks run after reading, not just read.
  EXPECT_NO_THROW(validateConfiguration(config, "README.md"));
  EXPECT_EQ(config.imageFolder, "data");
  EXPECT_EQ(config.angleStep, 1.0f);
  EXPECT_EQ(config.psoParticles[0], 100);
  EXPECT_EQ(config.controlPts, "control_points");
}

TEST(ConfigReader, AFolderIsNoConfigurationFile) {
  testing::ScratchFolder folder;
  RunConfig config;
  std::ostringstream echo;
  try {
    readConfiguration(folder.path.string(), config, echo, kStamp);
    FAIL() << "a folder was read";
  } catch (const InputError& error) {
    // Errors about opening the file lack the "Configuration error in" prefix that errors found in
    // the text carry.
    EXPECT_EQ(std::string(error.what()),
              " --(!) Error reading " + folder.path.string() + ": it is a folder, not a configuration file");
  }
}

// The folder is the image folder, a slash, the output name, the stamp, then the first stage's
// generations and particles when there is a stage. Empty parts drop with their slash. The base
// keeps the slash after a non-empty image folder even when the name is empty (data/), and has none
// when the image folder is empty (runs).
TEST(ConfigReader, OutputFolderNames) {
  struct Case {
    const char* imageFolder;
    const char* name;
    int stages;
    const char* folder;
    const char* baseName;
  };
  const Case cases[] = {
      {"data", "runs", 1, "data/runs/2017-06-30 14.05.09 200 100", "data/runs"},
      {"data", "runs", 0, "data/runs/2017-06-30 14.05.09", "data/runs"},
      {"\"\"", "\"\"", 1, "2017-06-30 14.05.09 200 100", ""},
      {"data", "\"\"", 2, "data/2017-06-30 14.05.09 200 100", "data/"},
      {"\"\"", "runs", 0, "runs/2017-06-30 14.05.09", "runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.imageFolder) + " | " + c.name + " | " + std::to_string(c.stages));
    std::vector<std::string> lines = configLinesWithStages(c.stages);
    setValue(lines, "imageFolder:", c.imageFolder);
    setValue(lines, "outputFolder:", c.name);
    RunConfig config;
    const std::string echo = readText(joinLines(lines), config);
    EXPECT_EQ(config.outputFolder, c.folder);
    EXPECT_EQ(config.outputBaseName, c.baseName);
    // The echo shows the folder before the stage suffix.
    EXPECT_NE(echo.find("\toutputFolder:\t\t" + composeOutputFolder(config.imageFolder,
                                                                   c.name[0] == '"' ? "" : c.name, kStamp) +
                        "\n"),
              std::string::npos);
  }
}

TEST(ConfigReader, NoStageFileHoldsSixtyTwoTokens) {
  const std::string text = joinLines(configLinesWithStages(0));
  // A stageless file has 62 tokens. Each stage adds 17: labels and values for generations and
  // particles, then the range label and its 12 widths. That is why the two-stage fixture has 96.
  ASSERT_EQ(tokensOf(text).size(), 62u);
  RunConfig config;
  readText(text, config);
  EXPECT_EQ(config.psoStages, 0);
  EXPECT_FALSE(config.genericFolderName);
  EXPECT_EQ(config.controlPts, "control");
}

// A negative count is stored as read, but no stage tokens are taken. genericFolderName still meets
// its own value, and the folder gets no stage suffix.
TEST(ConfigReader, NegativeStageCountReadsNoStageTokens) {
  std::vector<std::string> lines = configLinesWithStages(0);
  setValue(lines, "psoStages:", "-3");
  setValue(lines, "genericFolderName:", "1");
  RunConfig config;
  readText(joinLines(lines), config);
  EXPECT_EQ(config.psoStages, -3);
  EXPECT_TRUE(config.genericFolderName);
  EXPECT_EQ(config.outputFolder, "data/runs/2017-06-30 14.05.09");
}

// Mode 3 has no listed name, so neither it nor controlPts is echoed. The name token is still
// consumed, which is why genericFolderName reads its 1 and not the name.
TEST(ConfigReader, UnlistedControlPointModePrintsNothingButConsumesItsName) {
  std::vector<std::string> lines = twoStageConfigLines();
  setValue(lines, "outputControlPts:", "3");
  setValue(lines, "genericFolderName:", "1");
  RunConfig config;
  const std::string echo = readText(joinLines(lines), config);
  EXPECT_EQ(echo.find("outputControlPts"), std::string::npos);
  EXPECT_EQ(echo.find("controlPts:"), std::string::npos);
  EXPECT_EQ(config.outputOptions.outputControlPts, 3);
  EXPECT_EQ(config.controlPts, "control");
  EXPECT_TRUE(config.genericFolderName);
  EXPECT_NE(echo.find("\toutputIntermStuff:\t0 NO\n\tgenericFolderName:\t1 YES\n\n"), std::string::npos);
}

TEST(ConfigReader, ShortFileNamesTheMissingValue) {
  const std::vector<std::string> tokens = tokensOf(joinLines(twoStageConfigLines()));
  ASSERT_EQ(tokens.size(), 96u);
  struct Case {
    std::size_t kept;
    const char* missing;
  };
  // The file is cut after `kept` tokens, and the message names the value the next token should
  // hold, counted from 1. Until psoStages is read the length shows as at least 62; after that it
  // is exact. With 72 kept, stage 2 starts at token 64, its range label at 68, and Trans X to Rot
  // X at 69 to 72, so token 73 is Rot Y.
  const Case cases[] = {
      {0, "imageFolder (token 1 of at least 62)"},
      {1, "imageFolder (token 2 of at least 62)"},
      {35, "initialEyeRadii C (token 36 of at least 62)"},
      {45, "psoStages (token 46 of at least 62)"},
      {46, "psoGenerations1 (token 47 of 96)"},
      {72, "searchSpaceRange2 Rot Y (token 73 of 96)"},
      {95, "genericFolderName (token 96 of 96)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    const std::vector<std::string> kept(tokens.begin(), tokens.begin() + c.kept);
    EXPECT_EQ(readError(joinLines(kept, " ")),
              std::string("Configuration error in test.cfg: the file ends before the value of ") + c.missing);
  }
  // The uncut text reads without error, so each cut above fails only because it is short.
  EXPECT_EQ(readError(joinLines(tokens, " ")), "(no error)");
}

TEST(ConfigReader, OptionalEntriesAfterTheLastValue) {
  struct Case {
    const char* trailing;
    const char* echoed;  // between the genericFolderName line and the closing blank line
    bool poseRefinement;
    bool hasRandomSeed;
    std::uint32_t randomSeed;
    bool hasLensDistortion;
    float lensDistortion;
    // The members from here on have defaults, so the shorter rows leave them at these values.
    float lensDistortionK2 = 0.0f;
    int lensCoefficients = 1;  // without the entry, k1 alone as before
    bool hasLensPerCamera = false;
    bool lensPerCamera = false;
    bool chooseLensPerCamera = false;
    bool outputCheckPictures = false;
  };
  // Entries may come in any order and on any lines after the last setting, and are echoed in the
  // order met. Only an exact label with its colon counts. poseRefinement:1 is one token and
  // randomSeed lacks its colon, so both draw a warning, the 9 after it is skipped, and 7abc still
  // sets seed 7.
  const Case cases[] = {
      {"", "", false, false, 0, false, 0.0f},
      {"poseRefinement: 0", "\tposeRefinement:\t\t0 NO\n", false, false, 0, false, 0.0f},
      {"poseRefinement: 1", "\tposeRefinement:\t\t1 YES\n", true, false, 0, false, 0.0f},
      {"randomSeed: 4294967295\nlensDistortion: -0.25\nposeRefinement: 1\n",
       "\trandomSeed:\t\t4294967295\n\tlensDistortion:\t\t-0.25\n\tposeRefinement:\t\t1 YES\n", true, true,
       4294967295u, true, -0.25f},
      {"lensDistortion: 0.5 randomSeed: 0", "\tlensDistortion:\t\t0.5\n\trandomSeed:\t\t0\n", false, true, 0, true,
       0.5f},
      // Other trailing words stay ignored, before, between and after the entries; only exact labels count,
      // and near misses of them are named.
      {"notes: seed 12 randomSeed: 7abc more words poseRefinement:1 randomSeed 9 lensDistortion: 1e-3 end",
       "\trandomSeed:\t\t7\n"
       "\t --(!) Warning: poseRefinement:1 in test.cfg (line 37) is not an entry veldor knows and is ignored; did you "
       "mean poseRefinement:?\n"
       "\t --(!) Warning: randomSeed in test.cfg (line 37) is not an entry veldor knows and is ignored; did you mean "
       "randomSeed:?\n"
       "\tlensDistortion:\t\t0.001\n",
       false, true, 7, true, 0.001f},
      // A calibrated camera's second coefficient, before or after the first.
      {"lensDistortionK2: 0.03 lensDistortion: -0.08", "\tlensDistortionK2:\t0.03\n\tlensDistortion:\t\t-0.08\n",
       false, false, 0, true, -0.08f, 0.03f},
      {"lensCoefficients: 2", "\tlensCoefficients:\t2\n", false, false, 0, false, 0.0f, 0.0f, 2},
      // A follow-up on another device: the test camera's own lens, with or without the reference camera's known.
      {"lensPerCamera: 1 poseRefinement: 1", "\tlensPerCamera:\t\t1 YES\n\tposeRefinement:\t\t1 YES\n", true, false, 0,
       false, 0.0f, 0.0f, 1, true, true},
      {"poseRefinement: 1 lensDistortion: -0.08 lensPerCamera: 1",
       "\tposeRefinement:\t\t1 YES\n\tlensDistortion:\t\t-0.08\n\tlensPerCamera:\t\t1 YES\n", true, false, 0, true, -0.08f,
       0.0f, 1, true, true},
      {"lensPerCamera: 0", "\tlensPerCamera:\t\t0 NO\n", false, false, 0, false, 0.0f, 0.0f, 1, true, false},
      // The run chooses one lens or a lens per camera by itself.
      {"poseRefinement: 1 lensPerCamera: auto", "\tposeRefinement:\t\t1 YES\n\tlensPerCamera:\t\tauto\n", true, false,
       0, false, 0.0f, 0.0f, 1, true, false, true},
      {"outputCheckPictures: 1\nposeRefinement: 1", "\toutputCheckPictures:\t1 YES\n\tposeRefinement:\t\t1 YES\n", true,
       false, 0, false, 0.0f, 0.0f, 1, false, false, false, true},
      {"outputCheckPictures: 0", "\toutputCheckPictures:\t0 NO\n", false, false, 0, false, 0.0f, 0.0f, 1, false, false,
       false, false},
  };
  RunConfig plain;
  const std::string plainEcho = readText(joinLines(twoStageConfigLines()), plain);
  const std::string lastLine = "\tgenericFolderName:\t0 NO\n";
  // The splice below needs the plain echo to end with the genericFolderName line and one blank
  // line.
  ASSERT_EQ(plainEcho.substr(plainEcho.size() - lastLine.size() - 1), lastLine + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trailing);
    RunConfig config;
    const std::string echo = readText(joinLines(twoStageConfigLines()) + c.trailing, config);
    // Entries are echoed between the last setting's line and the final blank line: the last
    // newline is cut, their lines added, and the newline put back.
    EXPECT_EQ(echo, plainEcho.substr(0, plainEcho.size() - 1) + c.echoed + "\n");
    EXPECT_EQ(config.poseRefinement, c.poseRefinement);
    EXPECT_EQ(config.hasRandomSeed, c.hasRandomSeed);
    EXPECT_EQ(config.randomSeed, c.randomSeed);
    EXPECT_EQ(config.hasLensDistortion, c.hasLensDistortion);
    EXPECT_EQ(config.lensDistortion, c.lensDistortion);
    EXPECT_EQ(config.lensDistortionK2, c.lensDistortionK2);
    // The table has no flag for k2, so it counts as given exactly when the case's k2 is nonzero.
    EXPECT_EQ(config.hasLensDistortionK2, c.lensDistortionK2 != 0.0f);
    EXPECT_EQ(config.lensCoefficients, c.lensCoefficients);
    EXPECT_EQ(config.hasLensPerCamera, c.hasLensPerCamera);
    EXPECT_EQ(config.lensPerCamera, c.lensPerCamera);
    EXPECT_EQ(config.chooseLensPerCamera, c.chooseLensPerCamera);
    EXPECT_EQ(config.outputCheckPictures, c.outputCheckPictures);
    // The flag follows the entry's presence, so outputCheckPictures: 0 sets it while the value
    // stays off.
    EXPECT_EQ(config.hasOutputCheckPictures, std::string(c.trailing).find("outputCheckPictures:") != std::string::npos);
    // The settings before them read as without them.
    EXPECT_EQ(config.outputFolder, plain.outputFolder);
    EXPECT_EQ(config.controlPts, plain.controlPts);
  }
}

// A misspelt optional entry would silently leave its setting off: the near misses of each label (its
// letter case, its colon, a letter or two wrong) are named with a warning; the run reads on.
TEST(ConfigReader, NamesNearMissesOfOptionalEntries) {
  // Each pair is a misspelt word and the label the warning suggests: a changed case, a missing
  // colon, a semicolon, a hyphen, or a letter added, dropped or changed.
  const std::pair<const char*, const char*> nearMisses[] = {
      {"randomseed:", "randomSeed:"},          {"poseRefinement", "poseRefinement:"},
      {"PoseRefinement:", "poseRefinement:"},  {"poseRefinment:", "poseRefinement:"},
      {"lensDistorsion:", "lensDistortion:"},  {"randomSeed;", "randomSeed:"},
      {"lens-distortion:", "lensDistortion:"}, {"randomSeeds:", "randomSeed:"},
      {"lensPerCamara:", "lensPerCamera:"},    {"LensPerCamera", "lensPerCamera:"},
      {"outputCheckPicture:", "outputCheckPictures:"}, {"OutputCheckPictures:", "outputCheckPictures:"},
  };
  for (const auto& [word, meant] : nearMisses) {
    SCOPED_TRACE(word);
    RunConfig config;
    const std::string echo = readText(joinLines(twoStageConfigLines()) + word + " 1", config);
    EXPECT_NE(echo.find(std::string("\t --(!) Warning: ") + word + " in test.cfg (line 37) is not an entry veldor "
                        "knows and is ignored; did you mean " + meant + "?\n"),
              std::string::npos)
        << echo;
    // A near miss is only warned about; no optional setting is turned on, and the 1 after it is
    // ignored.
    EXPECT_FALSE(config.poseRefinement || config.hasRandomSeed || config.hasLensDistortion || config.hasLensPerCamera ||
                 config.hasOutputCheckPictures);
  }
  // Ordinary words, values and notes come nowhere near a label.
  RunConfig config;
  // Words sharing parts of a label, and Seed: or Lens: with their colons, are still too far from
  // every label to draw a warning.
  const std::string echo =
      readText(joinLines(twoStageConfigLines()) + "notes: random seed lens distortion pose refinement 1 0.5 "
                                                  "randomly seeded, poses refined, lensmaker 42 Seed: Lens:",
               config);
  EXPECT_EQ(echo.find("Warning"), std::string::npos) << echo;
}

// poseRefinement and outputCheckPictures take 0 or 1; randomSeed takes an unsigned 32-bit integer;
// both lens coefficients take a finite value in [-0.5, 0.5] inclusive; lensCoefficients takes 1 or
// 2; lensPerCamera takes 0, 1 or the exact word auto. Errors give the line of the value or of the
// second copy. Rules that link entries carry no line.
TEST(ConfigReader, RefusesBadOptionalEntries) {
  // The fixture has 36 lines, so the entries start on line 37.
  const std::pair<const char*, const char*> cases[] = {
      {"poseRefinement: 2", "poseRefinement is 2 (line 37); it must be 0 or 1"},
      {"poseRefinement: -1", "poseRefinement is -1 (line 37); it must be 0 or 1"},
      {"poseRefinement: yes", "poseRefinement is yes (line 37); it has no leading number"},
      {"randomSeed: -1", "randomSeed is -1 (line 37); it must be an integer from 0 to 4294967295"},
      {"randomSeed:\n4294967296", "randomSeed is 4294967296 (line 38); it must be an integer from 0 to 4294967295"},
      {"randomSeed: 99999999999999999999999",
       "randomSeed is 99999999999999999999999 (line 37); it must be an integer from 0 to 4294967295"},
      {"randomSeed: seven", "randomSeed is seven (line 37); it has no leading number"},
      {"lensDistortion: 0.6", "lensDistortion is 0.6 (line 37); it must lie within [-0.5, 0.5]"},
      {"lensDistortion: -0.5001", "lensDistortion is -0.5001 (line 37); it must lie within [-0.5, 0.5]"},
      {"lensDistortion: nan", "lensDistortion is nan (line 37); it must be a finite number within ±3.4e38"},
      {"lensDistortion: -inf", "lensDistortion is -inf (line 37); it must be a finite number within ±3.4e38"},
      {"lensDistortion: k1", "lensDistortion is k1 (line 37); it has no leading number"},
      {"poseRefinement: 1 randomSeed:", "the file ends before the value of randomSeed"},
      {"randomSeed: 1 poseRefinement: 0 randomSeed: 1", "randomSeed is given twice (line 37)"},
      {"lensDistortion: 0.1\nlensDistortion: 0.1", "lensDistortion is given twice (line 38)"},
      {"lensDistortion: 0.1 lensDistortionK2: 0.7", "lensDistortionK2 is 0.7 (line 37); it must lie within [-0.5, 0.5]"},
      {"lensDistortion: 0.1 lensDistortionK2: x", "lensDistortionK2 is x (line 37); it has no leading number"},
      {"lensCoefficients: 3", "lensCoefficients is 3 (line 37); it must be 1 or 2"},
      {"lensCoefficients: two", "lensCoefficients is two (line 37); it has no leading number"},
      {"poseRefinement: 1 lensPerCamera: 2", "lensPerCamera is 2 (line 37); it must be 0, 1 or auto"},
      {"poseRefinement: 1 lensPerCamera: Auto", "lensPerCamera is Auto (line 37); it has no leading number"},
      {"poseRefinement: 1 lensPerCamera: 1 lensPerCamera: 1", "lensPerCamera is given twice (line 37)"},
      {"lensPerCamera: 1",
       "lensPerCamera 1 gives the test camera a lens of its own, which the refinement measures; it needs "
       "poseRefinement 1"},
      {"lensPerCamera: auto",
       "lensPerCamera auto gives the test camera a lens of its own, which the refinement measures; it needs "
       "poseRefinement 1"},
      {"lensDistortionK2: 0.02",
       "lensDistortionK2 is given without lensDistortion; a known lens needs both (lensDistortion: 0 for a lens of k2 "
       "alone)"},
      {"outputCheckPictures: 2", "outputCheckPictures is 2 (line 37); it must be 0 or 1"},
      {"outputCheckPictures: on", "outputCheckPictures is on (line 37); it has no leading number"},
      {"outputCheckPictures: 1\noutputCheckPictures: 0", "outputCheckPictures is given twice (line 38)"},
  };
  for (const auto& [trailing, message] : cases) {
    SCOPED_TRACE(trailing);
    EXPECT_EQ(readError(joinLines(twoStageConfigLines()) + trailing),
              std::string("Configuration error in test.cfg: ") + message);
  }
}

TEST(ConfigReader, RefusesMoreStagesThanTheRecordHolds) {
  std::vector<std::string> lines = twoStageConfigLines();
  setValue(lines, "psoStages:", "12");
  EXPECT_EQ(readError(joinLines(lines)),
            "Configuration error in test.cfg: psoStages is 12; at most 10 stages are supported");
  // The largest int gets the same message as 12.
  setValue(lines, "psoStages:", "2147483647");
  EXPECT_EQ(readError(joinLines(lines)),
            "Configuration error in test.cfg: psoStages is 2147483647; at most 10 stages are supported");
}

TEST(ConfigReader, UnreadableFileIsReportedWithItsPath) {
  testing::ScratchFolder folder;
  const std::string path = (folder.path / "missing.cfg").string();
  RunConfig config;
  std::ostringstream echo;
  try {
    readConfiguration(path, config, echo, kStamp);
    FAIL() << "no error for a missing file";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()), " --(!) Error reading " + path);
  }
  // The header lines are echoed although reading fails, and the record is left untouched.
  EXPECT_EQ(echo.str(), "Config file to load: " + path + "\n\nParameters read: \n");
  EXPECT_TRUE(config.imageFolder.empty());
}

// makeTimestamp formats local time, so TZ is set to UTC and tzset applied first; this makes the
// result independent of the machine's zone. The layout is year-month-day, a blank, then hours,
// minutes and seconds joined by dots.
TEST(Timestamp, FormatsLocalTime) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(makeTimestamp(std::time_t{1498831509}), "2017-06-30 14.05.09");
  EXPECT_EQ(makeTimestamp(std::time_t{0}), "1970-01-01 00.00.00");
  // The no-argument call is checked only for the 19-character length of that layout.
  EXPECT_EQ(makeTimestamp().size(), 19u);
}

}  // namespace
}  // namespace veldor
