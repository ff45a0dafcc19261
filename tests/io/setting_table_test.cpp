/*
 * Tests the table that maps each configuration setting's name to its field, placement, writing
 * rule and range. settingOf finds a field's entry by its member pointer. The tests cover
 * uniqueness of names, word counts of a written file, lookup by file label, range ends, and
 * storing and reading values through the table.
 */
#include "io/setting_table.h"

#include "io/config_reader.h"
#include "io/config_writer.h"
#include "io/setting_values.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace veldor {
namespace {

// insert returns false for a name seen before. A setting is optional exactly when it is not always
// written.
TEST(SettingTable, EveryNameAndFieldBelongsToOneSettingAndNamesItsWordsInTheFile) {
  std::set<std::string> names;
  for (const Setting& setting : configurationSettings()) {
    EXPECT_TRUE(names.insert(setting.name).second) << setting.name << " is in the table twice";
    EXPECT_EQ(settingOf(setting.field).name, std::string(setting.name));
    const bool optional = setting.placement == Placement::Optional;
    EXPECT_EQ(setting.written != Written::Always, optional) << setting.name;
  }
  // A file without stages holds 62 words (labels and values), every stage 17 more.
  EXPECT_EQ(baseConfigurationWords(), 62);
  EXPECT_EQ(wordsPerStage(), 17);
  EXPECT_EQ(settingName(&OutputOptions::outputControlPts), "outputControlPts");
  // A file label with its stage number and colon gives the setting's name. "psoParticles0" names
  // no setting and gives the empty string.
  EXPECT_EQ(settingNamedBy("searchSpaceRange10:"), "searchSpaceRange10");
  EXPECT_EQ(settingNamedBy("psoParticles0"), "");
}

// Every range value as the checks and the reader see it: inside, at the ends, outside and NaN.
TEST(SettingTable, RangesKeepTheirEndsAndRefuseNaN) {
  struct Case {
    SettingField field;
    double value;
    bool within;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // camera1FOV refuses 0 and takes 179.5, and camera2FOV refuses 180. psoStages takes
  // kMaxPsoStages and -3 but not kMaxPsoStages + 1. lensDistortion takes -0.5 but not 0.5001.
  // randomSeed takes 4294967295, which is 2^32 − 1, but not -1. NaN is refused for angleStep,
  // while imageFolder's range reports even NaN as within.
  const Case cases[] = {{&RunConfig::camera1FOV, 0.0, false},          {&RunConfig::camera1FOV, 179.5, true},
                        {&RunConfig::camera2FOV, 180.0, false},        {&RunConfig::angleStep, nan, false},
                        {&RunConfig::psoStages, kMaxPsoStages, true},  {&RunConfig::psoStages, -3, true},
                        {&RunConfig::psoStages, kMaxPsoStages + 1, false}, {&RunConfig::lensDistortion, -0.5, true},
                        {&RunConfig::lensDistortion, 0.5001, false},   {&RunConfig::randomSeed, 4294967295.0, true},
                        {&RunConfig::randomSeed, -1, false},           {&OutputOptions::outputControlPts, 3, false},
                        {&RunConfig::imageFolder, nan, true}};
  for (const Case& c : cases) {
    const Setting& setting = settingOf(c.field);
    EXPECT_EQ(withinRange(setting.range, c.value), c.within) << setting.name << " " << c.value;
  }
}

// The record's values read back through the table as they were stored, a stage's widths as bounds.
TEST(SettingTable, StoredValuesReadBackThroughTheirFields) {
  RunConfig config;
  // A width of 0.5 stored for stage 1, dimension 4 sets the upper bound to 0.25, half the width,
  // and settingNumber returns the width 0.5.
  storeSettingNumber(settingOf(&RunConfig::searchSpaceRange), config, 1, 4, 0.5);
  EXPECT_FLOAT_EQ(config.searchSpaceRange[1][4].upperBound, 0.25f);
  EXPECT_EQ(settingNumber(settingOf(&RunConfig::searchSpaceRange), config, 1, 4), 0.5);
  storeSettingNumber(settingOf(&RunConfig::initialEyeRadii), config, 0, 0, 11.5);
  storeSettingNumber(settingOf(&RunConfig::initialEyeRadii), config, 0, 1, 12);
  EXPECT_EQ(settingNumber(settingOf(&RunConfig::initialEyeRadii), config, 0, 0), 11.5);
  storeSettingNumber(settingOf(&OutputOptions::outputIntermStuff), config, 0, 0, 2);  // only 1 is on
  EXPECT_FALSE(config.outputOptions.outputIntermStuff);
  // The same number is shown as 2.14748e+09 for camera2FOV, in general notation with 6 digits, but
  // in full integer form for finalTestImage.
  EXPECT_EQ(settingValueText(settingOf(&RunConfig::camera2FOV), 2147483647.0), "2.14748e+09");
  EXPECT_EQ(settingValueText(settingOf(&RunConfig::finalTestImage), 2147483647.0), "2147483647");
}

}  // namespace
}  // namespace veldor
