/*
 * Tests result lines. resultLine writes a test index, four pose vectors in OpenCV's bracketed
 * print, the score in general notation and a last field, ending with a newline. appendResultLine
 * creates or extends the result file named by resultFilePath from the output folder, image body
 * name and reference image. It reports a file it cannot write, and on a full disk it keeps the
 * earlier content and leaves no new file behind. The reader functions parse these lines back, and
 * a line of nan or a broken line holds no pose.
 */
#include "io/result_line.h"

#include "app/run_files.h"
#include "app/run_lines.h"
#include "geometry/input_error.h"
#include "tests/app/output_files.h"
#include "tests/geometry/small_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace veldor {
namespace {

using test::readAll;
using test::vec;

// The 0.0f passed as makeEyePose's last argument matches the 0 that ends every expected line
// below.
EyePose poseOf(cv::Mat t, cv::Mat r, cv::Mat a, cv::Mat e, double score) {
  return makeEyePose(t, r, a, e, score, 0.0f);
}

namespace fs = std::filesystem;

// The vector entry 0.12345679 keeps 8 significant digits, while the score 0.012345678 is cut to 6
// significant digits, giving 0.0123457.
TEST(ResultLine, WritesTheDocumentedExample) {
  const EyePose pose = poseOf(vec(0.12345679f, -0.5f, 1.25f), vec(2, 0, -1), vec(12, 11.5f, 12.25f),
                              vec(0, 0, 0), 0.012345678);
  EXPECT_EQ(resultLine(pose, 3), "3 [0.12345679, -0.5, 1.25] [2, 0, -1] [12, 11.5, 12.25] [0, 0, 0] 0.0123457 0\n");
}

// The score uses general notation: 50000 and 12.5 stay in fixed form, while 1.5e6 and
// 1.2345678e-05 switch to exponent form. A vector entry of 1e-07 is printed in exponent form too,
// and the negative index -2 is written as it is.
TEST(ResultLine, FormatsSmallValuesAndScoresInGeneralNotation) {
  struct Case {
    double score;
    const char* text;
  };
  const Case cases[] = {{1.2345678e-05, "1.23457e-05"}, {12.5, "12.5"}, {1.5e6, "1.5e+06"}, {50000, "50000"}};
  for (const Case& c : cases) {
    const EyePose pose = poseOf(vec(0.1f, 0, 1e-07f), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), c.score);
    EXPECT_EQ(resultLine(pose, -2),
              std::string("-2 [0.1, 0, 1e-07] [0, 0, 0] [12, 12, 12] [0, 0, 0] ") + c.text + " 0\n");
  }
}

TEST(ResultLine, AcceptsColumnVectors) {
  // A transposed vector prints its rows separated by semicolons, as cv::Mat's stream output does.
  const EyePose pose = poseOf(vec(1, 2, 3).t(), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 1.0);
  EXPECT_EQ(resultLine(pose, 0), "0 [1; 2; 3] [0, 0, 0] [12, 12, 12] [0, 0, 0] 1 0\n");
}

// Each test gets its own folder, named by the run's random seed and the test name. The folder is
// removed before and after the test, so a rerun starts empty. With image body "img" and reference
// image 0, result files are named "img0_" followed by the given name.
class AppendResultLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("veldor_result_line_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    config_.outputFolder = folder_.string();
    config_.imageBodyName = "img";
    config_.referenceImage = 0;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  RunConfig config_;
};

// The first call creates the file and the second appends to it, so the file holds exactly the two
// lines in call order.
TEST_F(AppendResultLine, CreatesThenAppendsBehindEarlierLines) {
  const EyePose first = poseOf(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 2.0);
  const EyePose second = poseOf(vec(1, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 1.0);
  EXPECT_TRUE(appendResultLine("allresults.txt", first, 1, config_));
  EXPECT_TRUE(appendResultLine("allresults.txt", second, 2, config_));
  const std::string path = (folder_ / "img0_allresults.txt").string();
  EXPECT_EQ(resultFilePath("allresults.txt", config_), path);
  EXPECT_EQ(readAll(path), resultLine(first, 1) + resultLine(second, 2));
}

// The output folder does not exist. The append returns false and prints " --(!) Error writing "
// with the full result path.
TEST_F(AppendResultLine, ReportsAFileThatCannotBeWritten) {
  config_.outputFolder = (folder_ / "missing").string();
  const EyePose pose = poseOf(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 2.0);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(appendResultLine("results.txt", pose, 1, config_));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " --(!) Error writing " + (folder_ / "missing" / "img0_results.txt").string() + "\n");
}

TEST(AppendResultLineOnAFullDisk, LeavesTheEarlierLines) {
  ::veldor::testing::SmallDisk disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  RunConfig config;
  config.outputFolder = disk.path.string();
  config.imageBodyName = "img";
  const fs::path results = disk.path / "img0_results.txt";
  // Earlier lines that fill their page exactly, so the next line needs a page the disk does not have.
  const std::string earlier(4096, '\n');
  std::ofstream(results, std::ios::binary) << earlier;
  disk.fill();
  const EyePose pose = makeEyePose(cv::Mat::zeros(1, 3, CV_32F), cv::Mat::zeros(1, 3, CV_32F),
                                   cv::Mat::ones(1, 3, CV_32F) * 12, cv::Mat::zeros(1, 3, CV_32F), 0.5, 0.0f);
  ::testing::internal::CaptureStdout();
  // There is no page left for the new line, so the append fails, is reported, and the 4096 earlier
  // bytes read back unchanged.
  EXPECT_FALSE(appendResultLine("results.txt", pose, 3, config));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), writeErrorMessage(results.string()) + "\n");
  EXPECT_EQ(readAll(results.string()), earlier);
  // A result file that this append would have created is not left behind empty.
  ::testing::internal::CaptureStdout();
  // img0_allresults.txt did not exist before this call.
  EXPECT_FALSE(appendResultLine("allresults.txt", pose, 3, config));
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(disk.path / "img0_allresults.txt"));
}

}  // namespace
}  // namespace veldor

namespace veldor {
namespace {

// Result lines as the readers of the tools take them: the pose of each index, the last complete line
// counting; unregistered lines (nan) and broken ones hold no pose but keep their index.
TEST(ResultLineReader, ReadsBackTheLinesItsWriterWrites) {
  // The file holds a solved line for index 2, an unregistered line for 3 and a broken line for 2
  // again.
  const std::string path = (std::filesystem::temp_directory_path() / "veldor_result_line_reader.txt").string();
  EyePose pose = makeEyePose((cv::Mat_<float>(1, 3) << 0.1f, -0.2f, 1e-07f), (cv::Mat_<float>(1, 3) << 2, -3, 1),
                             (cv::Mat_<float>(1, 3) << 12, 11.5f, 12.25f), (cv::Mat_<float>(1, 3) << 0, 4, -5), 0.5,
                             0.0f);
  std::ofstream(path) << resultLine(pose, 2) << unregisteredResultLine(3) << "2 [0.7, broken\n";
  const std::optional<ResultLinePose> read = parseResultLine(resultLine(pose, 2));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->testIndex, 2);
  EXPECT_EQ(cv::norm(read->pose.radii, pose.radii, cv::NORM_INF), 0.0);
  // An unregistered line parses to no pose.
  EXPECT_FALSE(parseResultLine(unregisteredResultLine(3)).has_value());
  // The broken last line for index 2 is not complete, so the pose comes from the earlier complete
  // line.
  const std::optional<EyePose> solved = readSolvedPose(path, 2);
  ASSERT_TRUE(solved.has_value());
  EXPECT_EQ(cv::norm(solved->ellipsoidRotation, pose.ellipsoidRotation, cv::NORM_INF), 0.0);
  EXPECT_FALSE(readSolvedPose(path, 3).has_value());
  // Indices are listed for every line, the broken one included. Once the file is removed,
  // readResultIndices returns no value at all.
  EXPECT_EQ(readResultIndices(path), (std::vector<int>{2, 3, 2}));
  std::filesystem::remove(path);
  EXPECT_FALSE(readResultIndices(path).has_value());
}

}  // namespace
}  // namespace veldor
