// Loading an image set: banners, masks, intermediate files and bad input.

#include "imaging/image_loading.h"

#include "geometry/input_error.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace veldor {
namespace {

namespace fs = std::filesystem;

// The banner rule that opens each load's printout; a test image's banner adds one blank line more
// than a reference image's.
const std::string kEquals = "==================================";

// A fundus-like colour image: an orange disc on black.
cv::Mat discImage(int rows = 120, int cols = 140) {
  cv::Mat image = cv::Mat::zeros(rows, cols, CV_8UC3);
  // The radius is min(rows, cols) / 2 - 8: for the default 120 x 140 that is 52 about column 70,
  // row 60. Its green value of 110 lies above the default mask's first threshold.
  cv::circle(image, cv::Point(cols / 2, rows / 2), std::min(rows, cols) / 2 - 8, cv::Scalar(40, 110, 210), -1);
  return image;
}

// An image folder and an output folder of the test's own, removed afterwards.
class ImageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep the folders of separately running tests apart.
    root_ = fs::temp_directory_path() / ("veldor_image_loading_" + std::string(info->name()) + "_" +
                                         std::to_string(::getpid()));
    fs::create_directories(root_ / "images");
    fs::create_directories(root_ / "out");
    outFolder_ = (root_ / "out").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string imageFile(const std::string& name) const { return (root_ / "images" / name).string(); }
  void writeImage(const std::string& name, const cv::Mat& image) const {
    ASSERT_TRUE(cv::imwrite(imageFile(name), image));
  }
  // The files of image `number` (images/img<number>.png): the external masks named.
  ImageFiles files(int number) const {
    ImageFiles files;
    files.image = imageFile("img" + std::to_string(number) + ".png");
    if (!mask_.empty()) files.mask = imageFile(mask_);
    if (!featureMask_.empty()) files.featureMask = imageFile(featureMask_);
    return files;
  }
  // Captures what the load prints so that callers can compare banners exactly; findVessels_ is
  // passed through as the vessel flag.
  std::string load(ImageSet& set, int number, bool isReference, bool imageAndMaskOnly) const {
    std::ostringstream out;
    loadImageSet(set, number, files(number), findVessels_, isReference, imageAndMaskOnly, out);
    return out.str();
  }

  fs::path root_;
  std::string outFolder_;
  std::string mask_, featureMask_;  // external masks in the image folder; empty: derived
  bool findVessels_ = false;
};

TEST(ReadImage, ReportsUnreadableFileAndReturnsEmpty) {
  std::ostringstream out;
  // The missing file gives an empty matrix and the error line on the stream, not an exception.
  const cv::Mat image = readImage("/nonexistent/folder/x.png", true, out);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(out.str(), " --(!) Error reading /nonexistent/folder/x.png\n");
}

TEST(DefaultMask, KeepsTheBrightDiscShrunkAndDropsDarkPixels) {
  cv::Mat image = discImage();
  // A single bright pixel passes the first threshold, but the blur spreads it below the second.
  image.at<cv::Vec3b>(5, 5) = cv::Vec3b(0, 255, 0);  // an isolated bright speck outside the disc
  const cv::Mat mask = buildDefaultMask(image);
  ASSERT_EQ(mask.type(), CV_8UC1);
  // Only 0 and 255 may appear, as the final threshold gives.
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_EQ(mask.at<uchar>(60, 70), 255);  // centre
  EXPECT_EQ(mask.at<uchar>(5, 5), 0);      // speck removed by the blur
  // Row 60, column 121 lies one pixel inside the disc, yet the blur pulls the edge inwards past
  // it.
  EXPECT_EQ(mask.at<uchar>(60, 70 + 52 - 1), 0);  // just inside the disc edge: moved inwards
  EXPECT_EQ(mask.at<uchar>(0, 0), 0);
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(cv::Mat::zeros(40, 40, CV_8UC3))), 0);
}

// The mask as written out plainly, with the library's operations on copies.
TEST(DefaultMask, IsThePlainThresholdBlurAndThreshold) {
  cv::Mat image = discImage(300, 340);
  cv::Mat noise(image.size(), CV_8UC3);
  cv::randu(noise, 0, 30);
  // Noise of up to 29 per channel keeps the black outside (green 0 to 29) straddling the threshold
  // of 10.
  image += noise;
  image(cv::Rect(40, 40, 30, 3)).setTo(cv::Scalar(0, 0, 0));  // a thin dark gap inside the disc
  cv::Mat green;
  cv::extractChannel(image, green, 1);
  // THRESH_BINARY keeps values strictly above 10, and after the blur strictly above 200.
  cv::threshold(green, green, 10, 255, cv::THRESH_BINARY);
  cv::GaussianBlur(green, green, cv::Size(9, 9), 2.0, 2.0, cv::BORDER_REFLECT_101);
  cv::Mat expected;
  cv::threshold(green, expected, 200, 255, cv::THRESH_BINARY);
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(image) != expected), 0);
}

TEST(DefaultMask, UsesTheGreenChannelOnly) {
  // Blue and red at 255 cannot pass: green is 5, below the threshold of 10.
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar(255, 5, 255));  // bright blue and red, dark green
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(image)), 0);
  cv::Mat gray(40, 40, CV_8UC1, cv::Scalar(200));
  // A single-channel image counts as its own green channel: 200 passes everywhere.
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(gray)), 40 * 40);
}

TEST(DefaultFeatureMask, IsZeroWithinElevenPixelsOfEveryEdge) {
  const cv::Mat mask(60, 80, CV_8UC1, cv::Scalar(255));  // foreground touching every edge
  const cv::Mat before = mask.clone();
  const cv::Mat feature = buildDefaultFeatureMask(mask);
  EXPECT_EQ(cv::countNonZero(mask != before), 0);  // the input is untouched
  for (int i = 0; i < feature.rows; ++i) {
    for (int j = 0; j < feature.cols; ++j) {
      // With the image filled, the edge of the image is the only boundary: rows and columns 0 to
      // 10 from any side must be 0, and from 11 inwards 255.
      const int distance = std::min({i, j, feature.rows - 1 - i, feature.cols - 1 - j});
      ASSERT_EQ(feature.at<uchar>(i, j), distance >= 11 ? 255 : 0) << i << "," << j;
    }
  }
}

TEST(DefaultFeatureMask, ShrinksTheFieldOfViewByTenPixels) {
  cv::Mat mask = cv::Mat::zeros(80, 80, CV_8UC1);
  mask(cv::Rect(20, 25, 40, 30)).setTo(255);
  const cv::Mat feature = buildDefaultFeatureMask(mask);
  cv::Mat expected = cv::Mat::zeros(80, 80, CV_8UC1);
  // The rectangle spans columns 20 to 59 and rows 25 to 54; removing 10 from each side leaves
  // columns 30 to 49 and rows 35 to 44. With the previous test, the image border acts as
  // background one pixel beyond the edge.
  expected(cv::Rect(30, 35, 20, 10)).setTo(255);
  EXPECT_EQ(cv::countNonZero(feature != expected), 0);
  EXPECT_EQ(cv::countNonZero(buildDefaultFeatureMask(cv::Mat::zeros(30, 30, CV_8UC1))), 0);
}

TEST_F(ImageLoadingTest, LightReferenceLoadPrintsNothingAndFillsImageAndMask) {
  writeImage("img4.png", discImage());
  ImageSet set;
  // A reference load that asks for image and mask only prints no banner and leaves the feature
  // mask and vessel map empty.
  EXPECT_EQ(load(set, 4, true, true), "");
  EXPECT_EQ(set.imageNumber, 4);
  EXPECT_EQ(set.image.type(), CV_8UC3);
  EXPECT_EQ(set.mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(set.mask != buildDefaultMask(set.image)), 0);
  EXPECT_TRUE(set.featureMask.empty());
  EXPECT_TRUE(set.vesselMap.empty());
  EXPECT_TRUE(fs::is_empty(root_ / "out"));  // no intermediate output requested
}

TEST_F(ImageLoadingTest, BannersForReferenceAndTestImages) {
  writeImage("img1.png", discImage());
  ImageSet set;
  const std::string path = imageFile("img1.png");
  // The same set is loaded twice; only the banner text is compared, here as a test image, then as
  // a reference.
  EXPECT_EQ(load(set, 1, false, true), kEquals + "\n\n\nTEST IMAGE: " + path + "\n\n");
  EXPECT_EQ(load(set, 1, true, false), kEquals + "\n\nREFERENCE IMAGE: " + path + "\n\n");
}

TEST_F(ImageLoadingTest, SingleChannelFileGivesColourImage) {
  cv::Mat gray;
  cv::cvtColor(discImage(), gray, cv::COLOR_BGR2GRAY);
  writeImage("img2.png", gray);
  ImageSet set;
  // A grey file still yields CV_8UC3, from which the default mask is found.
  load(set, 2, true, true);
  EXPECT_EQ(set.image.type(), CV_8UC3);
  EXPECT_GT(cv::countNonZero(set.mask), 0);
}

// Each file is read once and decoded from memory: the pixels must be the library reader's.
TEST_F(ImageLoadingTest, ImagesAndMasksAreTheLibraryReadersPixels) {
  cv::Mat image = discImage(240, 260);
  cv::Mat noise(image.size(), CV_8UC3);
  cv::randu(noise, 0, 60);
  image += noise;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  writeImage("colour.jpg", image);
  writeImage("colour.png", image);
  writeImage("grey.jpg", grey);
  writeImage("fov.png", grey > 100);
  // JPEG is lossy, so the expected pixels come from reading the written file back, not from the
  // matrix that was written.
  for (const std::string name : {"colour.jpg", "colour.png", "grey.jpg"}) {
    ImageFiles files;
    files.image = imageFile(name);
    files.mask = imageFile("fov.png");
    ImageSet set;
    std::ostringstream out;
    loadImageSet(set, 1, files, false, true, true, out);
    const cv::Mat expected = cv::imread(files.image, cv::IMREAD_COLOR);
    ASSERT_EQ(set.image.type(), CV_8UC3) << name;
    ASSERT_EQ(set.image.size(), expected.size()) << name;
    // countNonZero takes one channel, so both colour images are viewed as single-channel matrices.
    EXPECT_EQ(cv::countNonZero(set.image.reshape(1) != expected.reshape(1)), 0) << name;
    // fov.png holds 0 and 255 from grey > 100, and it must come back unchanged.
    EXPECT_EQ(cv::countNonZero(set.mask != cv::imread(files.mask, cv::IMREAD_GRAYSCALE)), 0) << name;
  }
}

TEST_F(ImageLoadingTest, FullLoadDerivesTheFeatureMaskFromTheMask) {
  writeImage("img3.png", discImage());
  ImageSet set;
  // A test image without vessel finding derives its feature mask from the loaded mask.
  load(set, 3, false, false);
  EXPECT_EQ(cv::countNonZero(set.featureMask != buildDefaultFeatureMask(set.mask)), 0);
  EXPECT_TRUE(set.vesselMap.empty());  // correspondences come from a file
  EXPECT_TRUE(fs::is_empty(root_ / "out"));  // the load writes nothing
}

TEST_F(ImageLoadingTest, ExternalMasksAreReadAsStoredAndNeverWritten) {
  writeImage("img5.png", discImage());
  cv::Mat mask(120, 140, CV_8UC1, cv::Scalar(0));
  // 200 is not stretched to 255: the mask is compared with the stored values.
  mask(cv::Rect(10, 10, 100, 90)).setTo(200);  // stored values are kept
  writeImage("fov.png", mask);
  cv::Mat feature(120, 140, CV_8UC1, cv::Scalar(255));
  writeImage("feat5.png", feature);
  mask_ = "fov.png";
  featureMask_ = "feat5.png";
  ImageSet set;
  load(set, 5, false, false);
  EXPECT_EQ(cv::countNonZero(set.mask != mask), 0);
  EXPECT_EQ(cv::countNonZero(set.featureMask != feature), 0);
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(ImageLoadingTest, FullAutomaticLoadOfBlackImageGivesEmptyVesselData) {
  writeImage("img6.png", cv::Mat::zeros(64, 64, CV_8UC3));
  findVessels_ = true;
  ImageSet set;
  // An all-black image gives no mask, so vessel finding must still return a zero map of the
  // image's size and no points.
  load(set, 6, false, false);
  EXPECT_EQ(cv::countNonZero(set.mask), 0);
  EXPECT_EQ(cv::countNonZero(set.featureMask), 0);
  ASSERT_EQ(set.vesselMap.size(), set.image.size());
  EXPECT_EQ(cv::countNonZero(set.vesselMap), 0);
  EXPECT_TRUE(set.bifurcationPoints.empty());
}

TEST_F(ImageLoadingTest, FullAutomaticLoadFindsCrossingVessels) {
  cv::Mat image = discImage(200, 200);
  // The lines are 5 pixels wide and dark, with green 50, above the mask threshold, so they lie
  // inside the field of view; they cross at x = 100, y = 100.
  cv::line(image, cv::Point(30, 100), cv::Point(170, 100), cv::Scalar(20, 50, 120), 5);
  cv::line(image, cv::Point(100, 30), cv::Point(100, 170), cv::Scalar(20, 50, 120), 5);
  writeImage("img7.png", image);
  findVessels_ = true;
  ImageSet set;
  load(set, 7, false, false);
  ASSERT_FALSE(set.bifurcationPoints.empty());
  bool nearCrossing = false;
  // Any reported point within 4 pixels of the crossing in both x and y is enough.
  for (const cv::Point2f& p : set.bifurcationPoints) nearCrossing |= std::abs(p.x - 100) < 4 && std::abs(p.y - 100) < 4;
  EXPECT_TRUE(nearCrossing);
  // Row 100, column 60 lies on the horizontal line, away from the crossing.
  EXPECT_EQ(set.vesselMap.at<uchar>(100, 60), 255);  // the skeleton runs along the vessel
}

// Bad input: the read error is printed, then the load stops with an error naming the file(s).
TEST_F(ImageLoadingTest, UnreadableImageStopsWithItsName) {
  ImageSet set;
  std::ostringstream out;
  try {
    // img8.png is never written, so the image read itself fails.
    loadImageSet(set, 8, files(8), false, false, false, out);
    FAIL() << "no error";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find(imageFile("img8.png")), std::string::npos) << error.what();
  }
  // The stream holds exactly the read error, which readErrorMessage gives; nothing is printed
  // before it.
  EXPECT_EQ(out.str(), readErrorMessage(imageFile("img8.png")) + "\n");
}

TEST_F(ImageLoadingTest, UnreadableOrMismatchedMasksStopWithTheirNames) {
  writeImage("img9.png", discImage());
  writeImage("small.png", cv::Mat(50, 60, CV_8UC1, cv::Scalar(255)));
  std::ofstream(imageFile("broken.png")) << "not an image";
  struct Case {
    bool featureMask;
    std::string value;
    std::string expectedInMessage;
    bool printsReadError;
  };
  const Case cases[] = {
      {false, "missing_9.png", "missing_9.png", true},
      {false, "broken.png", "broken.png", true},
      {false, "small.png", "is 60 x 50 pixels but the image " + imageFile("img9.png") + " is 140 x 120", false},
      {true, "nofeat.png", "nofeat.png", true},
      {true, "small.png", "feature mask " + imageFile("small.png"), false},
  };
  for (const Case& c : cases) {
    // Both names are reset on each pass, so each case names only the mask under test.
    mask_ = c.featureMask ? "" : c.value;
    featureMask_ = c.featureMask ? c.value : "";
    ImageSet set;
    std::ostringstream out;
    try {
      loadImageSet(set, 9, files(9), false, true, false, out);
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expectedInMessage), std::string::npos) << error.what();
    }
    // A file that is missing or not an image prints the read error; a readable mask of the wrong
    // size stops without one.
    EXPECT_EQ(out.str().find(" --(!) Error reading ") != std::string::npos, c.printsReadError) << out.str();
  }
}

}  // namespace
}  // namespace veldor
