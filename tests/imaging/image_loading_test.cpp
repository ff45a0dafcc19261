// Loading an image set: file names, banners, masks, intermediate files and bad input.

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

const std::string kEquals = "==================================";

// A fundus-like colour image: an orange disc on black.
cv::Mat discImage(int rows = 120, int cols = 140) {
  cv::Mat image = cv::Mat::zeros(rows, cols, CV_8UC3);
  cv::circle(image, cv::Point(cols / 2, rows / 2), std::min(rows, cols) / 2 - 8, cv::Scalar(40, 110, 210), -1);
  return image;
}

// An image folder and an output folder of the test's own, removed afterwards.
class ImageLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("veldor_image_loading_" + std::string(info->name()) + "_" +
                                         std::to_string(::getpid()));
    fs::create_directories(root_ / "images");
    fs::create_directories(root_ / "out");
    config_.imageFolder = (root_ / "images").string();
    config_.imageBodyName = "img";
    config_.imageExtension = "png";
    config_.outputFolder = (root_ / "out").string();
    config_.externalRegistrPts = true;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string imageFile(const std::string& name) const { return (root_ / "images" / name).string(); }
  void writeImage(const std::string& name, const cv::Mat& image) const {
    ASSERT_TRUE(cv::imwrite(imageFile(name), image));
  }
  std::string load(ImageSet& set, int number, bool isReference, bool imageAndMaskOnly) const {
    std::ostringstream out;
    loadImageSet(set, number, config_, isReference, imageAndMaskOnly, out);
    return out.str();
  }

  fs::path root_;
  RunConfig config_;
};

TEST(ImageFileNames, FollowTheFolderBodyNumberAndMaskRules) {
  RunConfig config;
  config.imageFolder = "data";
  config.imageBodyName = "fundus_";
  config.imageExtension = "jpg";
  EXPECT_EQ(imagePath(config, 12), "data/fundus_12.jpg");
  EXPECT_EQ(imagePath(config, -3), "data/fundus_-3.jpg");

  struct Case {
    std::string value;
    int number;
    std::string path;
  };
  const Case cases[] = {
      {"mask_", 3, "data/mask_3.png"},  // no extension: value + N + ".png"
      {"m", 12, "data/m12.png"},        // shorter than four characters
      {".pn", 1, "data/.pn1.png"},      // three characters never count as an extension
      {"fov.tif", 7, "data/fov.tif"},   // fourth-last is '.': the same file for every image
      {"eyes.png", 2, "data/eyes.png"},
      {"a.b", 4, "data/a.b4.png"},
      {"mask.tiff", 5, "data/mask.tiff5.png"},  // fourth-last is 't'
      {"", 9, "data/9.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(externalMaskPath("data", c.value, c.number), c.path) << c.value;
}

TEST(ReadImage, ReportsUnreadableFileAndReturnsEmpty) {
  std::ostringstream out;
  const cv::Mat image = readImage("/nonexistent/folder/x.png", true, out);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(out.str(), " --(!) Error reading /nonexistent/folder/x.png\n");
}

TEST(DefaultMask, KeepsTheBrightDiscShrunkAndDropsDarkPixels) {
  cv::Mat image = discImage();
  image.at<cv::Vec3b>(5, 5) = cv::Vec3b(0, 255, 0);  // an isolated bright speck outside the disc
  const cv::Mat mask = buildDefaultMask(image);
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
  EXPECT_EQ(mask.at<uchar>(60, 70), 255);  // centre
  EXPECT_EQ(mask.at<uchar>(5, 5), 0);      // speck removed by the blur
  EXPECT_EQ(mask.at<uchar>(60, 70 + 52 - 1), 0);  // just inside the disc edge: moved inwards
  EXPECT_EQ(mask.at<uchar>(0, 0), 0);
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(cv::Mat::zeros(40, 40, CV_8UC3))), 0);
}

TEST(DefaultMask, UsesTheGreenChannelOnly) {
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar(255, 5, 255));  // bright blue and red, dark green
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(image)), 0);
  cv::Mat gray(40, 40, CV_8UC1, cv::Scalar(200));
  EXPECT_EQ(cv::countNonZero(buildDefaultMask(gray)), 40 * 40);
}

TEST(DefaultFeatureMask, IsZeroWithinElevenPixelsOfEveryEdge) {
  const cv::Mat mask(60, 80, CV_8UC1, cv::Scalar(255));  // foreground touching every edge
  const cv::Mat before = mask.clone();
  const cv::Mat feature = buildDefaultFeatureMask(mask);
  EXPECT_EQ(cv::countNonZero(mask != before), 0);  // the input is untouched
  for (int i = 0; i < feature.rows; ++i) {
    for (int j = 0; j < feature.cols; ++j) {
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
  expected(cv::Rect(30, 35, 20, 10)).setTo(255);
  EXPECT_EQ(cv::countNonZero(feature != expected), 0);
  EXPECT_EQ(cv::countNonZero(buildDefaultFeatureMask(cv::Mat::zeros(30, 30, CV_8UC1))), 0);
}

TEST_F(ImageLoadingTest, LightReferenceLoadPrintsNothingAndFillsImageAndMask) {
  writeImage("img4.png", discImage());
  ImageSet set;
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
  EXPECT_EQ(load(set, 1, false, true), kEquals + "\n\n\nTEST IMAGE: " + path + "\n\n");
  EXPECT_EQ(load(set, 1, true, false), kEquals + "\n\nREFERENCE IMAGE: " + path + "\n\n");
}

TEST_F(ImageLoadingTest, SingleChannelFileGivesColourImage) {
  cv::Mat gray;
  cv::cvtColor(discImage(), gray, cv::COLOR_BGR2GRAY);
  writeImage("img2.png", gray);
  ImageSet set;
  load(set, 2, true, true);
  EXPECT_EQ(set.image.type(), CV_8UC3);
  EXPECT_GT(cv::countNonZero(set.mask), 0);
}

TEST_F(ImageLoadingTest, FullLoadWritesDerivedMasksWhenAsked) {
  writeImage("img3.png", discImage());
  config_.outputOptions.outputIntermStuff = true;
  ImageSet set;
  load(set, 3, false, false);
  const cv::Mat writtenMask = cv::imread((root_ / "out" / "mask_3.png").string(), cv::IMREAD_UNCHANGED);
  const cv::Mat writtenFeature = cv::imread((root_ / "out" / "feature_mask_3.png").string(), cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(writtenMask.empty());
  ASSERT_FALSE(writtenFeature.empty());
  EXPECT_EQ(cv::countNonZero(writtenMask != set.mask), 0);
  EXPECT_EQ(cv::countNonZero(writtenFeature != set.featureMask), 0);
  EXPECT_EQ(cv::countNonZero(set.featureMask != buildDefaultFeatureMask(set.mask)), 0);
  EXPECT_TRUE(set.vesselMap.empty());  // correspondences come from a file
}

TEST_F(ImageLoadingTest, ExternalMasksAreReadAsStoredAndNeverWritten) {
  writeImage("img5.png", discImage());
  cv::Mat mask(120, 140, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(10, 10, 100, 90)).setTo(200);  // stored values are kept
  writeImage("fov.png", mask);
  cv::Mat feature(120, 140, CV_8UC1, cv::Scalar(255));
  writeImage("feat5.png", feature);
  config_.externalMasks = true;
  config_.mask = "fov.png";
  config_.externalFeaturesMasks = true;
  config_.featuresMask = "feat";
  config_.outputOptions.outputIntermStuff = true;
  ImageSet set;
  load(set, 5, false, false);
  EXPECT_EQ(cv::countNonZero(set.mask != mask), 0);
  EXPECT_EQ(cv::countNonZero(set.featureMask != feature), 0);
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

TEST_F(ImageLoadingTest, FullAutomaticLoadOfBlackImageGivesEmptyVesselData) {
  writeImage("img6.png", cv::Mat::zeros(64, 64, CV_8UC3));
  config_.externalRegistrPts = false;
  ImageSet set;
  load(set, 6, false, false);
  EXPECT_EQ(cv::countNonZero(set.mask), 0);
  EXPECT_EQ(cv::countNonZero(set.featureMask), 0);
  ASSERT_EQ(set.vesselMap.size(), set.image.size());
  EXPECT_EQ(cv::countNonZero(set.vesselMap), 0);
  EXPECT_TRUE(set.bifurcationPoints.empty());
}

TEST_F(ImageLoadingTest, FullAutomaticLoadFindsCrossingVessels) {
  cv::Mat image = discImage(200, 200);
  cv::line(image, cv::Point(30, 100), cv::Point(170, 100), cv::Scalar(20, 50, 120), 5);
  cv::line(image, cv::Point(100, 30), cv::Point(100, 170), cv::Scalar(20, 50, 120), 5);
  writeImage("img7.png", image);
  config_.externalRegistrPts = false;
  ImageSet set;
  load(set, 7, false, false);
  ASSERT_FALSE(set.bifurcationPoints.empty());
  bool nearCrossing = false;
  for (const cv::Point2f& p : set.bifurcationPoints) nearCrossing |= std::abs(p.x - 100) < 4 && std::abs(p.y - 100) < 4;
  EXPECT_TRUE(nearCrossing);
  EXPECT_EQ(set.vesselMap.at<uchar>(100, 60), 255);  // the skeleton runs along the vessel
}

// Bad input: the read error is printed, then the load stops with an error naming the file(s).
TEST_F(ImageLoadingTest, UnreadableImageStopsWithItsName) {
  ImageSet set;
  std::ostringstream out;
  try {
    loadImageSet(set, 8, config_, false, false, out);
    FAIL() << "no error";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find(imageFile("img8.png")), std::string::npos) << error.what();
  }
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
      {false, "missing_", "missing_9.png", true},
      {false, "broken.png", "broken.png", true},
      {false, "small.png", "is 60 x 50 pixels but the image " + imageFile("img9.png") + " is 140 x 120", false},
      {true, "nofeat.png", "nofeat.png", true},
      {true, "small.png", "feature mask " + imageFile("small.png"), false},
  };
  for (const Case& c : cases) {
    RunConfig config = config_;
    config.externalMasks = !c.featureMask;
    config.mask = c.value;
    config.externalFeaturesMasks = c.featureMask;
    config.featuresMask = c.value;
    ImageSet set;
    std::ostringstream out;
    try {
      loadImageSet(set, 9, config, true, false, out);
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const InputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expectedInMessage), std::string::npos) << error.what();
    }
    EXPECT_EQ(out.str().find(" --(!) Error reading ") != std::string::npos, c.printsReadError) << out.str();
  }
}

TEST_F(ImageLoadingTest, FailedIntermediateWriteIsReportedAndLoadingGoesOn) {
  writeImage("img10.png", discImage());
  config_.outputFolder = (root_ / "no_such_folder").string();
  config_.outputOptions.outputIntermStuff = true;
  ImageSet set;
  const std::string printed = load(set, 10, true, true);
  EXPECT_NE(printed.find(writeErrorMessage(config_.outputFolder + "/mask_10.png")), std::string::npos);
  EXPECT_FALSE(set.mask.empty());
}

}  // namespace
}  // namespace veldor
