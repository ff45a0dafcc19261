// Image files checked before use: a PNG cut before its end chunk or with a damaged chunk, a JPEG cut
// before its end marker or with damaged compressed data, and a path that is no file are refused by
// name; a whole one gives its size from the header.

#include "imaging/image_file_check.h"

#include "geometry/input_error.h"
#include "imaging/image_loading.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldor {
namespace {

namespace fs = std::filesystem;

const char* const kPngCutShort = "it ends before the PNG end chunk (IEND): the file is cut short";
const char* const kJpegCutShort = "it ends before the JPEG end marker (EOI): the file is cut short";

// A small fundus-like picture with some texture, so that compressed data spans several blocks.
cv::Mat picture(int rows, int cols) {
  cv::Mat image(rows, cols, CV_8UC3);
  cv::randu(image, 0, 255);
  cv::circle(image, cv::Point(cols / 2, rows / 2), std::min(rows, cols) / 3, cv::Scalar(40, 110, 210), -1);
  return image;
}

// The bytes with the one at `at` inverted.
std::string changedAt(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(~bytes[at]);
  return bytes;
}

std::string encoded(const std::string& extension, const cv::Mat& image, const std::vector<int>& parameters = {}) {
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters));
  return std::string(bytes.begin(), bytes.end());
}

TEST(ImageFileCheck, WholeAndCutFiles) {
  const cv::Mat image = picture(48, 64);
  const std::string png = encoded(".png", image);
  const std::string jpeg = encoded(".jpg", image);
  const std::string progressive = encoded(".jpg", image, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
    int width;
  };
  const Case cases[] = {
      {"whole PNG", png, "", 64},
      {"PNG cut in half", png.substr(0, png.size() / 2), kPngCutShort, 64},
      {"PNG without its end chunk", png.substr(0, png.size() - 12), kPngCutShort, 64},
      {"PNG short of one CRC byte", png.substr(0, png.size() - 1), kPngCutShort, 64},
      {"PNG signature only", png.substr(0, 8), kPngCutShort, 0},
      {"whole JPEG", jpeg, "", 64},
      {"JPEG with bytes after its end", jpeg + "trailing data", "", 64},
      {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), kJpegCutShort, 64},
      {"JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2), kJpegCutShort, 64},
      {"JPEG start marker only", jpeg.substr(0, 2), kJpegCutShort, 0},
      {"whole progressive JPEG", progressive, "", 64},
      {"progressive JPEG cut in half", progressive.substr(0, progressive.size() / 2), kJpegCutShort, 64},
      // Whole in structure, damaged within: the image library would decode both with a warning at most.
      {"JPEG cut, its end marker put back", jpeg.substr(0, jpeg.size() * 2 / 3) + "\xff\xd9",
       "its JPEG data is damaged (Corrupt JPEG data: premature end of data segment)", 64},
      {"PNG with a byte changed", changedAt(png, png.size() / 2),
       "its PNG chunk IDAT at byte 33 fails its checksum (CRC): the file is damaged", 64},
      {"another format", encoded(".bmp", image), "", 0},
      {"no bytes", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageFileCheck check = checkImageBytes(c.bytes);
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_EQ(check.width, c.width);
    EXPECT_EQ(check.height, c.width == 0 ? 0 : 48);
  }
}

// A folder of the test's own with a whole and a cut file of each format.
class ImageFileChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("veldor_image_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(::getpid()));
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return (root_ / name).string();
  }
  fs::path root_;
};

TEST_F(ImageFileChecks, CheckNamesWhatIsWrongWithAFile) {
  const cv::Mat image = picture(30, 40);
  EXPECT_EQ(checkImageFile((root_ / "missing.png").string()).problem, "the file is missing");
  EXPECT_EQ(checkImageFile(root_.string()).problem, "it is a folder, not a file");
  // Told without opening the path: a named pipe would wait for a writer.
  ASSERT_EQ(::mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(checkImageFile((root_ / "pipe.png").string()).problem, "it is a named pipe, not a file");
  fs::create_symlink("loop.png", root_ / "loop.png");
  EXPECT_EQ(checkImageFile((root_ / "loop.png").string()).problem, "it is a loop of symbolic links");
  EXPECT_EQ(checkImageFile(write("text.png", "not an image")).problem,
            "it is not an image the image library can read");
  const ImageFileCheck bmp = checkImageFile(write("image.bmp", encoded(".bmp", image)));
  EXPECT_EQ(bmp.problem, "");
  EXPECT_EQ(bmp.width, 40);
  EXPECT_EQ(bmp.height, 30);
  const std::string jpeg = encoded(".jpg", image);
  EXPECT_EQ(checkImageFile(write("cut.jpg", jpeg.substr(0, jpeg.size() / 2))).problem, kJpegCutShort);
  EXPECT_EQ(damagedImageProblem(write("cut.jpg", jpeg.substr(0, jpeg.size() / 2))), kJpegCutShort);
  EXPECT_EQ(damagedImageProblem((root_ / "missing.png").string()), "");
}

TEST_F(ImageFileChecks, LoadingRefusesACutImageOrMaskByName) {
  const cv::Mat image = picture(60, 60);
  const std::string png = encoded(".png", image);
  const std::string jpeg = encoded(".jpg", image);
  struct Case {
    const char* extension;
    std::string imageBytes;
    std::string maskBytes;  // written as mask.png when not empty
    std::string message;
  };
  const Case cases[] = {
      {"jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "",
       "Cannot read the image " + (root_ / "img1.jpg").string() + ": " + kJpegCutShort + "."},
      {"png", png.substr(0, png.size() - 20), "",
       "Cannot read the image " + (root_ / "img1.png").string() + ": " + kPngCutShort + "."},
      {"png", png, encoded(".png", cv::Mat(60, 60, CV_8U, cv::Scalar(255))).substr(0, 40),
       "Cannot read the mask " + (root_ / "mask.png").string() + " of the image " + (root_ / "img1.png").string() +
           ": " + kPngCutShort + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ImageFiles files;
    files.image = write(std::string("img1.") + c.extension, c.imageBytes);
    if (!c.maskBytes.empty()) files.mask = write("mask.png", c.maskBytes);
    ImageSet set;
    std::ostringstream out;
    try {
      loadImageSet(set, 1, files, false, false, false, out);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace veldor
