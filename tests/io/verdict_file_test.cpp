/*
 * Tests the verdict file. verdictLine writes one line per test: the index, the verdict word, the
 * correspondences, the inliers, the median error, refined as 0 or 1, and the reason, or '-' when
 * it is empty. readVerdictFile parses such lines back and refuses a bad one with an InputError
 * naming the path, the line and the word. appendVerdictLine extends img0_verdict.txt in the output
 * folder, whose path verdictFilePath gives.
 */
#include "io/verdict_file.h"

#include "app/run_files.h"
#include "app/run_lines.h"
#include "geometry/input_error.h"
#include "tests/app/output_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace veldor {
namespace {

namespace fs = std::filesystem;

// Fills a TestVerdict field by field, so each case fits on one line.
TestVerdict verdictOf(int test, Verdict verdict, int correspondences, int inliers, double median, bool refined,
                      const std::string& reason) {
  TestVerdict line;
  line.testIndex = test;
  line.verdict = verdict;
  line.evidence.correspondences = correspondences;
  line.evidence.inliers = inliers;
  line.evidence.medianErrorPx = median;
  line.evidence.refined = refined;
  line.reason = reason;
  return line;
}

// Writes the text under the given name in the system temp folder, replacing any earlier file. The
// ofstream temporary is closed before the path is returned.
fs::path writeFile(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path) << text;
  return path;
}

TEST(VerdictFile, LinesReadBackAsWritten) {
  const double nan = std::nan("");
  const TestVerdict cases[] = {
      verdictOf(3, Verdict::Registered, 389, 301, 1.125, true, ""),
      verdictOf(4, Verdict::NotRegistered, 2, 2, nan, false, "only 2 correspondences"),
      verdictOf(-7, Verdict::Doubtful, 45, 12, 4.75, true, "median reprojection error\n4.75 px"),
  };
  // An empty reason is written as '-', a NaN median as nan and refined as 1 or 0.
  EXPECT_EQ(verdictLine(cases[0]), "3 registered 389 301 1.125 1 -\n");
  EXPECT_EQ(verdictLine(cases[1]), "4 not-registered 2 2 nan 0 only 2 correspondences\n");
  std::string text;
  for (const TestVerdict& line : cases) text += verdictLine(line);
  // The extra empty line after the last verdict is accepted on reading.
  const std::vector<TestVerdict> read = readVerdictFile(writeFile("veldor_verdict_round_trip.txt", text + "\n").string());
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].testIndex, cases[i].testIndex);
    EXPECT_EQ(read[i].verdict, cases[i].verdict);
    EXPECT_EQ(read[i].evidence.correspondences, cases[i].evidence.correspondences);
    EXPECT_EQ(read[i].evidence.inliers, cases[i].evidence.inliers);
    // NaN never compares equal, so NaN medians are matched only by isnan, and other medians by
    // EXPECT_FLOAT_EQ.
    EXPECT_EQ(std::isnan(read[i].evidence.medianErrorPx), std::isnan(cases[i].evidence.medianErrorPx));
    if (!std::isnan(cases[i].evidence.medianErrorPx)) {
      EXPECT_FLOAT_EQ(read[i].evidence.medianErrorPx, cases[i].evidence.medianErrorPx);
    }
    EXPECT_EQ(read[i].evidence.refined, cases[i].evidence.refined);
  }
  EXPECT_EQ(read[0].reason, "");
  // The line break in the written reason reads back as a space.
  EXPECT_EQ(read[2].reason, "median reprojection error 4.75 px");
}

TEST(VerdictFile, ALineThatIsNotAVerdictIsNamedWithItsLine) {
  const struct {
    const char* text;
    const char* named;
  } cases[] = {
      {"3 registered 10 9 0.5 1 -\n3 maybe 10 9 0.5 1 -\n", "line 2: 'maybe' is not a verdict"},
      {"x registered 10 9 0.5 1 -\n", "line 1: 'x' is not a test image index"},
      {"3 registered -1 9 0.5 1 -\n", "line 1: '-1' is not a number of correspondences"},
      {"3 registered 10 9 inf 1 -\n", "line 1: 'inf' is not a median error"},
      {"3 registered 10 9 0.5 yes -\n", "line 1: 'yes' is not 0 or 1"},
      {"3 registered 10\n", "line 1: '' is not a number of inliers"},
  };
  // A negative count, an infinite median and a flag other than 0 or 1 are refused. A line that
  // ends after the correspondences names the missing inliers as ''.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path path = writeFile("veldor_verdict_bad.txt", c.text);
    try {
      readVerdictFile(path.string());
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      // The message must contain the path, a space, then the line number and the offending word.
      EXPECT_NE(std::string(error.what()).find(path.string() + " " + c.named), std::string::npos) << error.what();
    }
  }
  // A missing verdict file is refused with an InputError.
  EXPECT_THROW(readVerdictFile((fs::temp_directory_path() / "veldor_no_such_verdict.txt").string()), InputError);
}

TEST(VerdictFile, AppendsBesideTheResultFiles) {
  const fs::path folder = fs::temp_directory_path() / "veldor_verdict_append";
  fs::remove_all(folder);
  fs::create_directories(folder);
  RunConfig config;
  config.outputFolder = folder.string();
  config.imageBodyName = "img";
  config.referenceImage = 0;
  // The first call creates the file next to the result files and the second appends. The file
  // holds both lines in call order, with the empty reason written as '-'.
  ASSERT_TRUE(appendVerdictLine(config, verdictOf(1, Verdict::Registered, 20, 18, 0.25, true, "")));
  ASSERT_TRUE(appendVerdictLine(config, verdictOf(2, Verdict::Doubtful, 20, 5, 6.5, true, "few inliers")));
  EXPECT_EQ(verdictFilePath(config), (folder / "img0_verdict.txt").string());
  EXPECT_EQ(test::readAll(folder / "img0_verdict.txt"),
            "1 registered 20 18 0.25 1 -\n2 doubtful 20 5 6.5 1 few inliers\n");
}

}  // namespace
}  // namespace veldor
