// Output files on a full disk: every writer names the file it could not finish and leaves no partial
// file behind; an appended result file keeps exactly its earlier lines.

#include "geometry/output_file.h"

#include "geometry/input_error.h"
#include "geometry/point_files.h"
#include "geometry/result_line.h"
#include "tests/geometry/small_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace veldor {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OutputFile, AFullDiskLeavesNoPartialFileAndNamesEachOne) {
  testing::SmallDisk disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  disk.fill();
  cv::Mat points(5000, 3, CV_32F);
  cv::randu(points, -1000.0f, 1000.0f);
  cv::Mat picture(300, 300, CV_8UC3);
  cv::randu(picture, 0, 255);
  struct Case {
    const char* file;
    std::function<bool(const std::string&)> write;
  };
  const Case cases[] = {
      {"points.txt", [&](const std::string& p) { return writePoints2D(points, p); }},
      {"list.txt", [&](const std::string& p) { return writePointList(points, 3, p, cv::Mat(), cv::Mat()); }},
      {"pairs.txt", [&](const std::string& p) { return writePointPairs({{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}, p); }},
      {"time.txt", [&](const std::string& p) { return writeTextFile("12.005", p); }},
      {"picture.png", [&](const std::string& p) { return writePngFile(picture, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (disk.path / c.file).string();
    const int failedBefore = failedOutputCount();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(c.write(path));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(writeErrorMessage(path)), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(failedOutputCount(), failedBefore + 1);
  }
}

TEST(OutputFile, AResultLineThatDoesNotFitLeavesTheEarlierLines) {
  testing::SmallDisk disk(64 * 1024);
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
  EXPECT_FALSE(appendResultLine("results.txt", pose, 3, config));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), writeErrorMessage(results.string()) + "\n");
  EXPECT_EQ(readFile(results), earlier);
  // A result file that this append would have created is not left behind empty.
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(appendResultLine("allresults.txt", pose, 3, config));
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(disk.path / "img0_allresults.txt"));
}

}  // namespace
}  // namespace veldor
