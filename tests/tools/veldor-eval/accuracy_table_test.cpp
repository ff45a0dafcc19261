// The accuracy suite's table: per class and method the AUC over 1..25 px, errors over the registered
// pairs, failures and time, the mAUC, and malformed suite files named with their line.

#include "eval/accuracy_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veldor::tools {
namespace {

std::string suiteFile(const std::string& name, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path) << text;
  return path;
}

TEST(AccuracyTableTest, ClassAucsErrorsFailuresAndMauc) {
  const std::string path = suiteFile("veldor_suite.csv",
                                     "class,pair,method,found,points,missing,mean_px,median_px,max_px,seconds\n"
                                     "S,S01,veldor,1,10,0,0.5,0.4,1.5,30\n"
                                     "S,S01,homography,1,10,0,3.0,2.0,9.0,1\n"
                                     "S,S02,veldor,1,10,0,2.5,2.0,4.0,20\n"
                                     "S,S02,homography,1,10,10,inf,inf,inf,1\n"
                                     "P,P01,veldor,0,10,0,inf,inf,inf,10\n"
                                     "P,P01,homography,1,10,0,30,20,60,3\n");
  const std::vector<SuiteRow> rows = readSuiteCsv(path);
  ASSERT_EQ(rows.size(), 6u);
  const std::string table = suiteTable(rows);
  // S veldor: means 0.5 and 2.5 → rates 0.5 at 1 and 2 px, 1 from 3 px: AUC (0.5·2 + 23)/25 = 0.96.
  EXPECT_NE(table.find("| S (large overlap) | veldor | 2 | 0.960 | 1.50 | 2.50 | 4.00 | 0 | 25.0 |"), std::string::npos)
      << table;
  // S homography: one pair at 3 px, one with missing points (a failure): (0.5·23)/25 = 0.46.
  EXPECT_NE(table.find("| S (large overlap) | homography | 2 | 0.460 | 3.00 | 3.00 | 9.00 | 1 | 1.0 |"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("| P (small overlap) | veldor | 1 | 0.000 | - | - | - | 1 | 10.0 |"), std::string::npos) << table;
  EXPECT_NE(table.find("| veldor | 0.480 |"), std::string::npos) << "mAUC: mean of 0.96 and 0";
  EXPECT_NE(table.find("| homography | 0.230 |"), std::string::npos) << table;
  EXPECT_NE(table.find("| P01 | failed | 10.0 | 30.00 / 60.00 | 3.0 |"), std::string::npos) << table;
}

TEST(AccuracyTableTest, NamesTheFileAndLineOfAMalformedRow) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"header\nS,S01,veldor,1,10,0,0.5,0.4,1.5\n", ":2: expected 10"},
      {"header\nS,S01,veldor,1,10,0,0.5,0.4,x,3\n", ":2: 'x' is not a number"},
  };
  for (const auto& [text, message] : cases) {
    const std::string path = suiteFile("veldor_suite_bad.csv", text);
    try {
      readSuiteCsv(path);
      ADD_FAILURE() << "accepted " << text;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(path + message), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(readSuiteCsv("/nonexistent/suite.csv"), InputError);
}

}  // namespace
}  // namespace veldor::tools
