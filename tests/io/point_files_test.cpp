/*
 * Tests reading and writing point files. readPointPairs turns lines of x1 y1 x2 y2 into two CV_32F
 * N×2 matrices and refuses any other line with a message naming the file, the line and its
 * content. inputFileProblem names paths that are not regular files without opening them. The
 * writers' exact text forms and failure reports are checked as well. Each test runs in a
 * ScratchFolder whose writeFile, readFile and path helpers work inside folder_. Write failures are
 * read from captured stdout and from failedOutputCount, which rises by one for each failed write.
 */
#include "io/point_files.h"

#include "io/output_file.h"

#include "geometry/input_error.h"
#include "geometry/input_file.h"
#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace veldor {
namespace {

using PointFiles = test::ScratchFolder;

// Builds an N×2 float matrix from a flat x, y list. For example, {10, 20, 50, 60} gives the rows
// (10, 20) and (50, 60). The Mat header only points into the initializer_list's storage, which
// lives only for this call, so clone copies the values before they are returned.
cv::Mat points2(std::initializer_list<float> xy) {
  return cv::Mat(static_cast<int>(xy.size()) / 2, 2, CV_32F, const_cast<float*>(xy.begin())).clone();
}

// Type and size are asserted first, so the norm is never taken over mismatched matrices. A
// NORM_INF distance of 0 means every element is exactly equal.
void expectPoints(const cv::Mat& actual, const cv::Mat& expected) {
  ASSERT_EQ(actual.type(), CV_32F);
  ASSERT_EQ(actual.size(), expected.size());
  EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0.0) << actual << " vs " << expected;
}

// Each line gives x1 y1 to the first matrix and x2 y2 to the second. For example, "10 20 30 40"
// puts (10, 20) in first and (30, 40) in second.
TEST_F(PointFiles, ReadsOneCorrespondencePerLine) {
  struct Case {
    const char* name;
    const char* text;
    cv::Mat first, second;
  };
  // Tabs, CR LF endings, blank lines, signs, a leading dot and exponents are all accepted. Empty
  // or blank input must give 0×2 float matrices rather than an empty Mat, because expectPoints
  // checks the size.
  const Case cases[] = {
      {"two lines", "10 20 30 40\n50 60 70 80\n", points2({10, 20, 50, 60}), points2({30, 40, 70, 80})},
      {"no final newline", "10 20 30 40\n50 60 70 80", points2({10, 20, 50, 60}), points2({30, 40, 70, 80})},
      {"tabs, CRLF, signs and exponents", "1.5\t2 -3e1 +4\r\n\r\n.5 6 7 8\r\n", points2({1.5f, 2, 0.5f, 6}),
       points2({-30, 4, 7, 8})},
      {"empty", "", cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)},
      {"blank lines only", "\n\n  \n", cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("pairs.txt", c.text);
    const PointPairs pairs = readPointPairs(path("pairs.txt"));
    expectPoints(pairs.first, c.first);
    expectPoints(pairs.second, c.second);
  }
}

// A line that is not four finite numbers would be read as zeros or shift every later value: each is
// refused with the file, the line and what it holds.
TEST_F(PointFiles, RefusesEveryLineThatIsNotFourFiniteNumbers) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;  // after "<path>: "
  };
  const Case cases[] = {
      {"a header line", "x_ref y_ref x_test y_test\n1 2 3 4\n",
       "line 1 holds 'x_ref', not a number: a point file has no header line (x1 y1 x2 y2 per line, numbers only)"},
      {"words", "1 2 3 4\na b c d\n", "line 2 holds 'a', not a number (x1 y1 x2 y2 per line, numbers only)"},
      {"a number with a tail", "1 2 3 4\n\n5 6 7 8px\n", "line 3 holds '8px', not a number (x1 y1 x2 y2 per line, numbers only)"},
      {"comma-separated", "1,2,3,4\n", "line 1 holds '1,2,3,4', not a number: a point file has no header line (x1 y1 x2 y2 per line, numbers only)"},
      {"NaN", "1 2 3 4\n5 nan 7 8\n", "line 2 holds nan: a coordinate must be a finite number"},
      {"infinity", "-inf 2 3 4\n", "line 1 holds -inf: a coordinate must be a finite number within ±3.4e38"},
      {"beyond the float range", "1 2 3 1e39\n", "line 1 holds 1e39: a coordinate must be a finite number within ±3.4e38"},
      {"three numbers", "1 2 3 4\n5 6 7\n", "line 2 holds 3 numbers, not 4 (x1 y1 x2 y2: one correspondence per line)"},
      {"two correspondences on a line", "1 2 3 4 5 6 7 8\n", "line 1 holds 8 numbers, not 4 (x1 y1 x2 y2: one correspondence per line)"},
      {"one spread over two lines", "1 2\n3 4\n", "line 1 holds 2 numbers, not 4 (x1 y1 x2 y2: one correspondence per line)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("pairs.txt", c.text);
    try {
      readPointPairs(path("pairs.txt"));
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      // The whole message is pinned: the " --(!) Error reading " prefix, the path, then the case's
      // text.
      EXPECT_EQ(std::string(error.what()), " --(!) Error reading " + path("pairs.txt") + ": " + c.message);
    }
  }
}

// inputFileProblem returns a sentence saying why a path is not a regular file, and an empty string
// for a regular one.
TEST_F(PointFiles, APathThatIsNoFileIsNamedWithoutOpeningIt) {
  const std::string missing = path("missing.txt");
  EXPECT_EQ(inputFileProblem(missing), "the file is missing");
  EXPECT_EQ(inputFileProblem(folder_.string()), "it is a folder, not a file");
  // A named pipe would block a reader until a writer comes: it must be refused unopened.
  ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
  EXPECT_EQ(inputFileProblem(path("pipe.txt")), "it is a named pipe, not a file");
  EXPECT_EQ(inputFileProblem("/dev/null"), "it is a device, not a file");
  // Two links pointing at each other form a loop. The dangling link below points at missing.txt,
  // which is never created.
  std::filesystem::create_symlink("loop_b", folder_ / "loop_a");
  std::filesystem::create_symlink("loop_a", folder_ / "loop_b");
  EXPECT_EQ(inputFileProblem(path("loop_a")), "it is a loop of symbolic links");
  std::filesystem::create_symlink("missing.txt", folder_ / "dangling");
  EXPECT_EQ(inputFileProblem(path("dangling")), "it is a symbolic link to a missing file");
  writeFile("pairs.txt", "1 2 3 4\n");
  EXPECT_EQ(inputFileProblem(path("pairs.txt")), "");

  // For a missing file, a pipe and a link loop, readPointPairs is expected to refuse with exactly
  // inputFileProblem's sentence after the usual prefix.
  for (const std::string& name : {std::string("missing.txt"), std::string("pipe.txt"), std::string("loop_a")}) {
    try {
      readPointPairs(path(name));
      ADD_FAILURE() << name << " accepted";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), " --(!) Error reading " + path(name) + ": " + inputFileProblem(path(name)));
    }
  }
}

// "1 2 3" holds only three numbers, so it is refused. The stream overload must put the given
// source name in the message in place of a path.
TEST_F(PointFiles, StreamOverloadNamesTheSource) {
  std::istringstream input("1 2 3");
  try {
    readPointPairs(input, "fuzz input");
    FAIL();
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("fuzz input"), std::string::npos);
  }
}

// The writer ends its output with an extra empty line, and the reader takes that file back
// unchanged. With no pairs, the file holds only that newline.
TEST_F(PointFiles, WritePointPairsEndsWithAnEmptyLineAndReadsBack) {
  ASSERT_TRUE(writePointPairs({{1.5f, 2.0f}}, {{3.0f, 4.0f}}, path("pairs.txt")));
  EXPECT_EQ(readFile("pairs.txt"), "1.5 2 3 4\n\n");
  const PointPairs pairs = readPointPairs(path("pairs.txt"));
  expectPoints(pairs.first, points2({1.5f, 2}));
  expectPoints(pairs.second, points2({3, 4}));

  ASSERT_TRUE(writePointPairs({}, {}, path("none.txt")));
  EXPECT_EQ(readFile("none.txt"), "\n");
}

// A second list shorter than the first throws std::out_of_range, and the existing file keeps its
// old content.
TEST_F(PointFiles, WritePointPairsRefusesAShorterSecondListBeforeTouchingTheFile) {
  writeFile("kept.txt", "old content\n");
  EXPECT_THROW(writePointPairs({{1, 2}, {3, 4}}, {{5, 6}}, path("kept.txt")), std::out_of_range);
  EXPECT_EQ(readFile("kept.txt"), "old content\n");
}

TEST_F(PointFiles, WritePoints2DUsesTheDefaultNumberFormAndWritesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The third column (9) is never written; only x and y are. The default stream form keeps 6
  // significant digits: 1234.567 becomes 1234.57, 1234567 becomes 1.23457e+06 and 1e-5 becomes
  // 1e-05.
  const cv::Mat points = (cv::Mat_<float>(4, 3) << 1, 0.5f, 9,  //
                          1234.567f, 1e-5f, 9,                  //
                          1234567.0f, -2, 9,                    //
                          nan, 3, 9);
  ASSERT_TRUE(writePoints2D(points, path("points.txt")));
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
  // The third argument, 3, writes the first three columns, each followed by a space, and the
  // fourth column is dropped. Row 0 holds a NaN and row 1 is masked by 0, so only row 2 remains.
  const cv::Mat points = (cv::Mat_<float>(3, 4) << 1, nan, 3, 1,  //
                          4, 5, 6, 1,                           //
                          7, 8, 9, 1);
  const cv::Mat mask = (cv::Mat_<uchar>(3, 1) << 255, 0, 255);
  ASSERT_TRUE(writePointList(points, 3, path("list.txt"), cv::Mat(), mask));
  EXPECT_EQ(readFile("list.txt"), "7 8 9 \n");
  // Without a mask only the NaN row goes.
  ASSERT_TRUE(writePointList(points, 3, path("all.txt"), cv::Mat(), cv::Mat()));
  EXPECT_EQ(readFile("all.txt"), "4 5 6 \n7 8 9 \n");
}

TEST_F(PointFiles, WritePointListWritesColourRedGreenBlue) {
  const cv::Mat points = (cv::Mat_<float>(1, 3) << 12.5f, -3, 1);
  // With a count of 2, the values 12.5 and -3 are written, followed by the pixel's channels in
  // reverse order. Stored as 10, 20, 30, the colour comes out as 30 20 10, and the line has no
  // trailing space.
  const cv::Mat colours(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));  // blue, green, red
  ASSERT_TRUE(writePointList(points, 2, path("colour.txt"), colours, cv::Mat()));
  EXPECT_EQ(readFile("colour.txt"), "12.5 -3 30 20 10\n");
}

TEST_F(PointFiles, WriteTextFileAndCopyFile) {
  // writeTextFile adds a final newline to text that lacks one.
  ASSERT_TRUE(writeTextFile("line one\nline two", path("text.txt")));
  EXPECT_EQ(readFile("text.txt"), "line one\nline two\n");

  // The length of 6 keeps the NUL inside the string. The copy must keep every byte, including the
  // NUL, the CR LF and the 0xff byte.
  const std::string binary("a\0b\r\n\xff", 6);
  writeFile("source.bin", binary);
  ASSERT_TRUE(copyFile(path("source.bin"), path("copy.bin")));
  EXPECT_EQ(readFile("copy.bin"), binary);

  writeFile("empty.bin", "");
  writeFile("overwritten.bin", "stale");
  // Copying an empty file over an existing one leaves the target empty.
  ASSERT_TRUE(copyFile(path("empty.bin"), path("overwritten.bin")));
  EXPECT_EQ(readFile("overwritten.bin"), "");
}

// No writer loses a result without a word: each failure is printed and returned.
TEST_F(PointFiles, WriteFailuresAreReported) {
  // The folder does not exist, so the file cannot be opened.
  const std::string unopenable = path("no_such_folder/out.txt");
  const cv::Mat points = (cv::Mat_<float>(1, 3) << 1, 2, 3);
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> write;
    std::string unopenableMessage;
  };
  // writePointList and writeTextFile print "File Not Opened" on a line of its own before the
  // shared writeErrorMessage line. The other writers print only that line.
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
    // /dev/full opens but fails every write with a full-disk error. Each writer must report it,
    // the count must rise a second time, and the device must not be removed.
    if (std::filesystem::exists("/dev/full")) {
      // Opens, but every write fails: the data never reaches the disk, and the device stays.
      testing::internal::CaptureStdout();
      EXPECT_FALSE(c.write("/dev/full"));
      EXPECT_EQ(testing::internal::GetCapturedStdout(), writeErrorMessage("/dev/full") + "\n");
      EXPECT_EQ(failedOutputCount(), failedBefore + 2);
      EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
  }
  // With a missing source, copyFile reports readErrorMessage for the source rather than a write
  // error.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(copyFile(path("missing.txt"), path("copy.txt")));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), readErrorMessage(path("missing.txt")) + "\n");
}

}  // namespace
}  // namespace veldor
