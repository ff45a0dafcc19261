/*
 * Exercises the point file readers and writers against real files in a scratch folder. Each test
 * writes its input with the fixture's writeFile, passes path(...) to the function under test, and
 * compares the fixture's readFile output as an exact string, so the tests pin down the number
 * format, spacing and final newlines. Correspondences are read as groups of four numbers whatever
 * the line breaks. The failure tests capture stdout and read the process-wide failedOutputCount
 * before each write, because the counter is expected to rise by exactly one per failed write.
 */
#include "geometry/point_files.h"

#include "geometry/output_file.h"

#include "geometry/input_error.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace veldor {
namespace {

using PointFiles = test::ScratchFolder;

// Builds an N x 2 float matrix from a flat x, y list; {10, 20, 50, 60} gives rows (10, 20) and
// (50, 60). The clone is needed because the Mat header only wraps the initializer list's storage,
// which ends with the call.
cv::Mat points2(std::initializer_list<float> xy) {
  return cv::Mat(static_cast<int>(xy.size()) / 2, 2, CV_32F, const_cast<float*>(xy.begin())).clone();
}

// Requires exact equality, since the NORM_INF distance must be 0. The ASSERTs end only this
// helper, not the calling test.
void expectPoints(const cv::Mat& actual, const cv::Mat& expected) {
  ASSERT_EQ(actual.type(), CV_32F);
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0) << actual << " vs " << expected;
}

TEST_F(PointFiles, ReadsCorrespondencesWhateverTheLineBreaks) {
  struct Case {
    const char* name;
    const char* text;
    cv::Mat first, second;
  };
  // Numbers are taken four at a time, two for the first list and two for the second, so "spread
  // over lines" yields (1, 2)/(3, 4) and then (5, 6)/(7, 8). Each token is read by its numeric
  // prefix: "1.5abc" gives 1.5, "x" gives 0, and "3e1" gives 30.
  const Case cases[] = {
      {"two lines", "10 20 30 40\n50 60 70 80\n", points2({10, 20, 50, 60}), points2({30, 40, 70, 80})},
      {"no final newline", "10 20 30 40\n50 60 70 80", points2({10, 20, 50, 60}), points2({30, 40, 70, 80})},
      {"spread over lines", "1 2\n3 4 5\n6 7 8\n", points2({1, 2, 5, 6}), points2({3, 4, 7, 8})},
      {"tabs and CRLF", "1.5\t2\r\n3 4\r\n", points2({1.5f, 2}), points2({3, 4})},
      {"atof prefixes", "1.5abc x 3e1 -2\n", points2({1.5f, 0}), points2({30, -2})},
      {"empty", "", cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)},
      {"blank lines only", "\n\n  \n", cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same file, so a case never sees an earlier case's text.
    writeFile("pairs.txt", c.text);
    const PointPairs pairs = readPointPairs(path("pairs.txt"));
    expectPoints(pairs.first, c.first);
    expectPoints(pairs.second, c.second);
  }
}

TEST_F(PointFiles, RefusesAnIncompleteGroupNamingFileAndCount) {
  writeFile("short.txt", "1 2 3 4\n5 6 7\n");
  try {
    readPointPairs(path("short.txt"));
    FAIL() << "seven numbers must be refused";
  } catch (const InputError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(path("short.txt")), std::string::npos) << message;
    // The spaces around 7 make the count match as a whole word, not as a digit inside the path or
    // another number.
    EXPECT_NE(message.find(" 7 "), std::string::npos) << message;
  }
}

TEST_F(PointFiles, UnreadableFileRaisesTheReadMessage) {
  try {
    readPointPairs(path("missing.txt"));
    FAIL() << "a missing file must be refused";
  } catch (const InputError& error) {
    // The message is compared in full: the read prefix followed by the path exactly as it was
    // passed in.
    EXPECT_EQ(std::string(error.what()), " --(!) Error reading " + path("missing.txt"));
  }
  // A folder opens on this platform but cannot be read.
  EXPECT_THROW(readPointPairs(folder_.string()), InputError);
}

// Three numbers is an incomplete group, and the stream overload is expected to put its given
// source name into the error.
TEST_F(PointFiles, StreamOverloadNamesTheSource) {
  std::istringstream input("1 2 3");
  try {
    readPointPairs(input, "fuzz input");
    FAIL();
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("fuzz input"), std::string::npos);
  }
}

// Each pair is written as "x1 y1 x2 y2", and one extra empty line follows the last pair. Reading
// the file back works because blank lines are skipped, as the "blank lines only" case shows.
TEST_F(PointFiles, WritePointPairsEndsWithAnEmptyLineAndReadsBack) {
  ASSERT_TRUE(writePointPairs({{1.5f, 2.0f}}, {{3.0f, 4.0f}}, path("pairs.txt")));
  EXPECT_EQ(readFile("pairs.txt"), "1.5 2 3 4\n\n");
  const PointPairs pairs = readPointPairs(path("pairs.txt"));
  expectPoints(pairs.first, points2({1.5f, 2}));
  expectPoints(pairs.second, points2({3, 4}));

  ASSERT_TRUE(writePointPairs({}, {}, path("none.txt")));
  EXPECT_EQ(readFile("none.txt"), "\n");
}

// The old content survives, so the length check has to throw before the file is opened for
// writing.
TEST_F(PointFiles, WritePointPairsRefusesAShorterSecondListBeforeTouchingTheFile) {
  writeFile("kept.txt", "old content\n");
  EXPECT_THROW(writePointPairs({{1, 2}, {3, 4}}, {{5, 6}}, path("kept.txt")), std::out_of_range);
  EXPECT_EQ(readFile("kept.txt"), "old content\n");
}

TEST_F(PointFiles, WritePoints2DUsesTheDefaultNumberFormAndWritesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat points = (cv::Mat_<float>(4, 3) << 1, 0.5f, 9,  //
                          1234.567f, 1e-5f, 9,                  //
                          1234567.0f, -2, 9,                    //
                          nan, 3, 9);
  ASSERT_TRUE(writePoints2D(points, path("points.txt")));
  // Default stream formatting keeps six significant digits: 1234.567 becomes 1234.57, 1234567
  // becomes 1.23457e+06 and 1e-5 becomes 1e-05. Only the first two columns are written, and the
  // file ends with an empty line.
  EXPECT_EQ(readFile("points.txt"), "1 0.5\n1234.57 1e-05\n1.23457e+06 -2\nnan 3\n\n");
  // Read back up to the first row that is not a pair of numbers (the NaN row); a missing file is empty.
  const cv::Mat back = readPoints2D(path("points.txt"));
  ASSERT_EQ(back.rows, 3);
  EXPECT_EQ(back.at<float>(0, 1), 0.5f);
  EXPECT_EQ(back.at<float>(2, 1), -2.0f);
  EXPECT_TRUE(readPoints2D(path("missing.txt")).empty());
}

TEST_F(PointFiles, WritePointListSkipsNaNAndMaskedRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat points = (cv::Mat_<float>(3, 4) << 1, nan, 3, 1,  //
                          4, 5, 6, 1,                           //
                          7, 8, 9, 1);
  const cv::Mat mask = (cv::Mat_<uchar>(3, 1) << 255, 0, 255);
  ASSERT_TRUE(writePointList(points, 3, path("list.txt"), cv::Mat(), mask));
  // Row 0 goes for its NaN, row 1 goes for its mask value of 0, and only row 2 is written. Each of
  // the three requested values is followed by a space, and the fourth column is never written.
  EXPECT_EQ(readFile("list.txt"), "7 8 9 \n");
  // Without a mask only the NaN row goes.
  ASSERT_TRUE(writePointList(points, 3, path("all.txt"), cv::Mat(), cv::Mat()));
  EXPECT_EQ(readFile("all.txt"), "4 5 6 \n7 8 9 \n");
}

TEST_F(PointFiles, WritePointListWritesColourRedGreenBlue) {
  const cv::Mat points = (cv::Mat_<float>(1, 3) << 12.5f, -3, 1);
  const cv::Mat colours(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));  // blue, green, red
  ASSERT_TRUE(writePointList(points, 2, path("colour.txt"), colours, cv::Mat()));
  // With colours, two coordinates are written, followed by the stored B, G and R values in reverse
  // order. This line has no trailing space, unlike the plain list.
  EXPECT_EQ(readFile("colour.txt"), "12.5 -3 30 20 10\n");
}

TEST_F(PointFiles, WriteTextFileAndCopyFile) {
  ASSERT_TRUE(writeTextFile("line one\nline two", path("text.txt")));
  // A newline is added after the text.
  EXPECT_EQ(readFile("text.txt"), "line one\nline two\n");

  // The NUL, CR LF and 0xff bytes check that copyFile copies bytes unchanged. The length argument
  // of 6 is needed to keep the bytes after the NUL.
  const std::string binary("a\0b\r\n\xff", 6);
  writeFile("source.bin", binary);
  ASSERT_TRUE(copyFile(path("source.bin"), path("copy.bin")));
  EXPECT_EQ(readFile("copy.bin"), binary);

  writeFile("empty.bin", "");
  writeFile("overwritten.bin", "stale");
  // Copying an empty file must truncate the destination, not leave "stale" in place.
  ASSERT_TRUE(copyFile(path("empty.bin"), path("overwritten.bin")));
  EXPECT_EQ(readFile("overwritten.bin"), "");
}

// No writer loses a result without a word: each failure is printed and returned.
TEST_F(PointFiles, WriteFailuresAreReported) {
  // The parent folder does not exist, so opening for writing fails before any data is written.
  const std::string unopenable = path("no_such_folder/out.txt");
  const cv::Mat points = (cv::Mat_<float>(1, 3) << 1, 2, 3);
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    std::string unopenableMessage;
  };
  // Only writePointList and writeTextFile print "File Not Opened" before the shared write error
  // line.
  const Case cases[] = {
      {"writePointList", [&](const std::string& p) { return writePointList(points, 3, p, cv::Mat(), cv::Mat()); },
       "File Not Opened\n" + writeErrorMessage(unopenable) + "\n"},
      {"writeTextFile", [&](const std::string& p) { return writeTextFile("text", p); },
       "File Not Opened\n" + writeErrorMessage(unopenable) + "\n"},
      {"writePoints2D", [&](const std::string& p) { return writePoints2D(points, p); },
       writeErrorMessage(unopenable) + "\n"},
      {"writePointPairs", [&](const std::string& p) { return writePointPairs({{1, 2}}, {{3, 4}}, p); },
       writeErrorMessage(unopenable) + "\n"},
      {"copyFile", [&](const std::string& p) { return copyFile(path("source.txt"), p); },
       writeErrorMessage(unopenable) + "\n"},
  };
  writeFile("source.txt", "content");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int failedBefore = failedOutputCount();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.write(unopenable));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.unopenableMessage);
    EXPECT_EQ(failedOutputCount(), failedBefore + 1);
    // This case runs only where the device exists. The first failure has already added one to the
    // counter, so the device failure must bring the total to failedBefore + 2.
    if (std::filesystem::exists("/dev/full")) {
      // Opens, but every write fails: the data never reaches the disk, and the device stays.
      testing::internal::CaptureStdout();
      EXPECT_FALSE(c.write("/dev/full"));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), writeErrorMessage("/dev/full") + "\n");
      EXPECT_EQ(failedOutputCount(), failedBefore + 2);
      EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
  }
  testing::internal::CaptureStdout();
  // A missing source is reported with the read error message, not the write message, and still
  // returns false.
  EXPECT_FALSE(copyFile(path("missing.txt"), path("copy.txt")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), readErrorMessage(path("missing.txt")) + "\n");
}

}  // namespace
}  // namespace veldor
