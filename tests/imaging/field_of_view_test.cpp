// The field-of-view disc fitted to a mask's rim: centred and shifted discs, discs the image cuts off at
// the top and bottom or on one side, and a notch in the rim.

#include "imaging/field_of_view.h"

#include "imaging/image_loading.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>

namespace veldor {
namespace {

struct DiscCase {
  const char* name;
  int rows;
  int cols;
  cv::Point2d centre;
  double radius;
  bool notch;
};

// A disc as the mask of a photograph: pixels within `radius` of `centre`, cut where it leaves the image,
// and a square notch cut into its rim on the right where `notch`.
cv::Mat discMask(const DiscCase& c) {
  cv::Mat mask(c.rows, c.cols, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < c.rows; ++y) {
    for (int x = 0; x < c.cols; ++x) {
      if (std::hypot(x - c.centre.x, y - c.centre.y) <= c.radius) mask.at<uchar>(y, x) = 255;
    }
  }
  if (c.notch) {
    const int size = static_cast<int>(c.radius * 0.06);
    const cv::Point corner(static_cast<int>(c.centre.x + c.radius) - size, static_cast<int>(c.centre.y) - size / 2);
    mask(cv::Rect(corner, cv::Size(size + 2, size)) & cv::Rect(0, 0, c.cols, c.rows)).setTo(0);
  }
  return mask;
}

class FieldOfViewDiscFit : public ::testing::TestWithParam<DiscCase> {};

TEST_P(FieldOfViewDiscFit, FindsTheCentreAndRadiusOfTheRoundRim) {
  const DiscCase c = GetParam();
  const FieldOfViewDisc disc = fitFieldOfViewDisc(discMask(c));
  ASSERT_TRUE(disc.found);
  EXPECT_NEAR(disc.centre.x, c.centre.x, 0.25);
  EXPECT_NEAR(disc.centre.y, c.centre.y, 0.25);
  // Rim pixels lie within the last pixel of the disc: about half a pixel inside its radius.
  EXPECT_NEAR(disc.radius, c.radius - 0.5, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Discs, FieldOfViewDiscFit,
    ::testing::Values(DiscCase{"centred", 600, 600, {300, 300}, 290, false},
                      DiscCase{"shifted", 600, 600, {287.5, 311.25}, 290, false},
                      DiscCase{"notched", 600, 600, {300, 300}, 290, true},
                      DiscCase{"cutTopAndBottom", 500, 752, {376, 250}, 352, true},
                      DiscCase{"cutOnOneSide", 600, 600, {318, 296}, 297, false}),
    [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

TEST(FieldOfViewDisc, AMaskWithoutRoundRimHasNoDisc) {
  EXPECT_FALSE(fitFieldOfViewDisc(cv::Mat()).found);
  EXPECT_FALSE(fitFieldOfViewDisc(cv::Mat(200, 300, CV_8UC1, cv::Scalar(255))).found);  // the whole image
}

// A square centred disc keeps the camera of the image centre exactly; a shifted one moves its principal
// point; a disc cut off on every side keeps its whole diameter as the field of view.
TEST(FieldOfViewDisc, CameraTakesItsPrincipalPointAndFieldOfViewFromTheDisc) {
  const cv::Mat image(600, 600, CV_8UC3, cv::Scalar::all(0));
  const cv::Mat centred = discMask({"", 600, 600, {300, 300}, 290, false});
  const CameraModel plain = buildCameraModel(45.0f, 10.0f, kPixelSize, image, centred);
  const CameraModel same = buildDiscCentredCamera(45.0f, 10.0f, kPixelSize, image, centred);
  EXPECT_EQ(same.principalShift, cv::Point2d());
  EXPECT_EQ(same.focalLength, plain.focalLength);

  const CameraModel shifted =
      buildDiscCentredCamera(45.0f, 10.0f, kPixelSize, image, discMask({"", 600, 600, {287, 311}, 290, false}));
  EXPECT_NEAR(principalPoint(shifted).x, 287.0, 0.25);
  EXPECT_NEAR(principalPoint(shifted).y, 311.0, 0.25);
  EXPECT_NEAR(shifted.focalLength, plain.focalLength, 1e-3 * plain.focalLength);  // cut by a few pixels

  const CameraModel cut =
      buildDiscCentredCamera(45.0f, 10.0f, kPixelSize, image, discMask({"", 600, 600, {320, 322}, 290, false}));
  EXPECT_NEAR(cut.focalLength, plain.focalLength, 1e-3 * plain.focalLength);
}

// The photographs of the development set: 1504 x 1000, discs cut at the top and bottom, a notch.
TEST(FieldOfViewDisc, RealPhotographsHaveADiscNearTheirCentre) {
  const std::filesystem::path folder = "/work/shared/real-dev/ridb";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << folder << " is absent: the real photographs are not here";
  for (const char* eye : {"e01", "e02", "e03"}) {
    const std::string path = (folder / eye / "1.jpg").string();
    const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty()) << path;
    const FieldOfViewDisc disc = fitFieldOfViewDisc(buildDefaultMask(image));
    ASSERT_TRUE(disc.found) << path;
    std::cout << path << ": disc centre (" << disc.centre.x << ", " << disc.centre.y << "), radius " << disc.radius
              << " px over " << disc.rimPixels << " rim pixels\n";
    EXPECT_GT(disc.radius, 0.5 * image.rows) << path;  // cut at the top and bottom
    EXPECT_LT(disc.radius, 0.5 * image.cols) << path;
    EXPECT_NEAR(disc.centre.x, image.cols / 2.0, 0.05 * image.cols) << path;
    EXPECT_NEAR(disc.centre.y, image.rows / 2.0, 0.05 * image.rows) << path;
  }
}

}  // namespace
}  // namespace veldor
