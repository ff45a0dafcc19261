// Contrast equalisation read straight from a channel against the library's CLAHE.

#include "imaging/contrast_equalisation.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace veldor {
namespace {

cv::Mat libraryClahe(const cv::Mat& image, int channel, double clipLimit, cv::Size tiles) {
  cv::Mat grey;
  cv::extractChannel(image, grey, channel);
  // Created as the vessel segmentation creates it, the clip limit set afterwards.
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(40.0, tiles);
  clahe->setClipLimit(clipLimit);
  clahe->apply(grey, grey);
  return grey;
}

// Shading, noise and a few strong edges, so that some tiles clip many bins and some none.
cv::Mat testImage(cv::Size size, int channels, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat image(size, CV_8UC(channels));
  rng.fill(image, cv::RNG::NORMAL, cv::Scalar::all(110), cv::Scalar::all(25));
  cv::GaussianBlur(image, image, cv::Size(0, 0), 1.5);
  cv::circle(image, cv::Point(size.width / 3, size.height / 2), size.height / 4 + 1, cv::Scalar::all(230), -1);
  cv::rectangle(image, cv::Rect(0, 0, size.width / 2, size.height / 5 + 1), cv::Scalar::all(0), -1);
  return image;
}

TEST(EqualiseContrast, EqualsTheLibrarysClahePixelForPixel) {
  struct Case {
    std::string name;
    cv::Size size;
    int channels, channel;
    double clipLimit;
    cv::Size tiles;
  };
  // Fundus-sized and small images, the green channel of colour and a single channel, the clip limit
  // of the segmentation, a tight one, none at all, and tiles of one to a few pixels.
  const Case cases[] = {
      {"fundus", {1504, 1000}, 3, 1, 4.0, {8, 8}},
      {"square", {512, 512}, 3, 1, 4.0, {8, 8}},
      {"tight_clip", {240, 160}, 1, 0, 1.0, {8, 4}},
      {"no_clip", {240, 160}, 1, 0, 0.0, {8, 8}},
      {"tiny_tiles", {24, 16}, 3, 2, 4.0, {8, 8}},
  };
  unsigned seed = 3;
  for (const Case& c : cases) {
    const cv::Mat image = testImage(c.size, c.channels, seed++);
    const cv::Mat ours = equaliseContrast(image, c.channel, c.clipLimit, c.tiles);
    ASSERT_EQ(ours.type(), CV_8UC1) << c.name;
    EXPECT_EQ(cv::countNonZero(ours != libraryClahe(image, c.channel, c.clipLimit, c.tiles)), 0) << c.name;
  }
}

TEST(EqualiseContrast, SizesTheTilesDoNotDivideGoToTheLibrary) {
  const cv::Mat image = testImage({101, 67}, 3, 9);
  EXPECT_EQ(cv::countNonZero(equaliseContrast(image, 1, 4.0, {8, 8}) != libraryClahe(image, 1, 4.0, {8, 8})), 0);
}

}  // namespace
}  // namespace veldor
