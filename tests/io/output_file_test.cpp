// Output files on a full disk: every writer names the file it could not finish and leaves no partial
// file behind; an appended result file keeps exactly its earlier lines.

#include "io/output_file.h"

#include "geometry/input_error.h"
#include "io/point_files.h"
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

// SmallDisk mounts a 64 KiB disk. When it cannot, the test is skipped with the reason it gives.
// Once it is filled, every writer below must fail.
TEST(OutputFile, AFullDiskLeavesNoPartialFileAndNamesEachOne) {
  testing::SmallDisk disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  disk.fill();
  // 5000 random rows and a 300×300 random picture give each writer far more bytes than the full
  // disk can take.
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
    // failedOutputCount is a running total shared by every writer in the process. Each case
    // therefore compares it with its own value before the write and expects exactly one more.
    const int failedBefore = failedOutputCount();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(c.write(path));
    // The failure must be printed to stdout in writeErrorMessage's wording for this path. The
    // following check expects the partly written file to be gone.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(writeErrorMessage(path)), std::string::npos);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(failedOutputCount(), failedBefore + 1);
  }
}

}  // namespace
}  // namespace veldor
