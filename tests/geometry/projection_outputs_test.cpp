/*
 * Tests the two image-space outputs. splatPoints paints coloured sub-pixel samples into a black
 * image of the camera's size, giving each sample's colour to the floor and ceiling pixels around
 * it and averaging where samples overlap. sampleColours reads back the colour and mask value at
 * each pixel position, and rows it cannot read become white with mask 0. The splat helper turns a
 * list of Samples into the three parallel matrices that splatPoints takes.
 */
#include "geometry/projection_outputs.h"

#include "tests/geometry/geometry_fixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>

namespace veldor {
namespace {

using test::vec3;

// Only rows and cols are set, and the image comes back cols wide and rows tall.
CameraModel cameraOfSize(int rows, int cols) {
  CameraModel camera;
  camera.rows = rows;
  camera.cols = cols;
  return camera;
}

// The mask defaults to 255, the value for a visible sample; the tests show that 254 is already
// dropped.
struct Sample {
  float x, y;
  cv::Vec3b bgr;
  uchar mask = 255;
};

// Pushes one row per sample, giving N x 2 float pixels, N x 1 masks and N x 1 three-channel
// colours in the same order.
cv::Mat splat(const std::vector<Sample>& samples, const CameraModel& camera) {
  cv::Mat pixels(0, 2, CV_32F), masks(0, 1, CV_8U), colours(0, 1, CV_8UC3);
  for (const Sample& s : samples) {
    pixels.push_back(cv::Mat((cv::Mat_<float>(1, 2) << s.x, s.y)));
    masks.push_back(s.mask);
    colours.push_back(s.bgr);
  }
  return splatPoints(pixels, masks, colours, camera);
}

// Pixels not in `lit` are black.
void expectBlackExcept(const cv::Mat& image, const std::vector<cv::Point>& lit) {
  // The clone protects the caller's image. reshape(1) lets countNonZero, which takes a single
  // channel, count every channel.
  cv::Mat others = image.clone();
  for (const cv::Point& p : lit) others.at<cv::Vec3b>(p) = cv::Vec3b(0, 0, 0);
  EXPECT_EQ(cv::countNonZero(others.reshape(1)), 0);
}

// The floors of (10.5, 20.25) are (10, 20) and the ceilings are (11, 21). A lone sample gives its
// full colour to all four pixels, not a weighted share.
TEST(SplatPoints, OneSampleLightsItsFourNeighbours) {
  const CameraModel camera = cameraOfSize(40, 30);
  const cv::Mat image = splat({{10.5f, 20.25f, {0, 0, 200}}}, camera);
  ASSERT_EQ(image.size(), cv::Size(30, 40));
  ASSERT_EQ(image.type(), CV_8UC3);
  const std::vector<cv::Point> lit{{10, 20}, {11, 20}, {10, 21}, {11, 21}};
  for (const cv::Point& p : lit) EXPECT_EQ(image.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 200)) << p;
  expectBlackExcept(image, lit);
}

// When both coordinates are whole, floor equals ceiling, so only one pixel is touched.
TEST(SplatPoints, ASampleOnAWholePixelGivesExactlyItsColour) {
  const cv::Mat image = splat({{10.0f, 20.0f, {7, 130, 255}}}, cameraOfSize(40, 30));
  EXPECT_EQ(image.at<cv::Vec3b>(20, 10), cv::Vec3b(7, 130, 255));
  expectBlackExcept(image, {{10, 20}});
}

// The cases check each drop rule: a ceiling column equal to cols, a ceiling row equal to rows, a
// negative floor, a NaN position, and a mask value other than 255.
TEST(SplatPoints, DropsSamplesWhoseNeighboursLeaveTheImageOrThatAreInvisible) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CameraModel camera = cameraOfSize(40, 30);
  const cv::Mat image = splat({{29.5f, 5.0f, {1, 2, 3}},      // ceiling column equals cols
                               {5.0f, 39.5f, {1, 2, 3}},      // ceiling row equals rows
                               {-0.5f, 5.0f, {1, 2, 3}},      // floor column negative
                               {nan, 5.0f, {1, 2, 3}},        // missed the eye
                               {5.0f, 5.0f, {1, 2, 3}, 254}},  // outside the field of view
                              camera);
  EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
  // The last whole column and row are inside.
  EXPECT_EQ(splat({{29.0f, 39.0f, {1, 2, 3}}}, camera).at<cv::Vec3b>(39, 29), cv::Vec3b(1, 2, 3));
}

// The means are 150.5, 151.5 and 0.5 per channel, which round to the even 150, 152 and 0.
TEST(SplatPoints, RoundsHalfToEven) {
  // Samples half a pixel either side of (10, 20) each add weight 2 twice: the mean is exactly halfway.
  const cv::Mat image = splat({{9.5f, 20.0f, {150, 151, 0}}, {10.5f, 20.0f, {151, 152, 1}}}, cameraOfSize(40, 30));
  EXPECT_EQ(image.at<cv::Vec3b>(20, 10), cv::Vec3b(150, 152, 0));
}

// Pixel (r, c) holds colour (c, r, 99), so each sampled colour shows which pixel was read. Mask
// value 7 at row 3, column 2 shows that the mask is read at the same place.
TEST(SampleColours, TakesTruncatedPixelsStrictlyInsideOnly) {
  cv::Mat image(10, 8, CV_8UC3);
  for (int r = 0; r < image.rows; ++r) {
    for (int c = 0; c < image.cols; ++c) image.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(c), uchar(r), 99);
  }
  cv::Mat mask(10, 8, CV_8UC1, cv::Scalar(255));
  mask.at<uchar>(3, 2) = 7;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const cv::Mat pixels = (cv::Mat_<float>(7, 2) << 0, 5,  // column 0 is not strictly inside
                          5, 0,                          // nor is row 0
                          7.5f, 5,                       // cols - 0.5 samples the last column
                          2.9f, 3.99f,                   // truncated to (2, 3)
                          8, 5,                          // x == cols
                          nan, 5,                        //
                          1, 9.999f);
  const SampledColours sampled = sampleColours(pixels, image, mask);
  // Both outputs are N x 1, one row per input pixel, including the refused ones.
  ASSERT_EQ(sampled.colours.size(), cv::Size(1, 7));
  ASSERT_EQ(sampled.maskValues.size(), cv::Size(1, 7));
  const cv::Vec3b white(255, 255, 255);
  const std::vector<std::pair<cv::Vec3b, uchar>> expected{
      {white, 0}, {white, 0}, {{7, 5, 99}, 255}, {{2, 3, 99}, 7}, {white, 0}, {white, 0}, {{1, 9, 99}, 255}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(sampled.colours.at<cv::Vec3b>(i, 0), expected[i].first) << "row " << i;
    EXPECT_EQ(sampled.maskValues.at<uchar>(i, 0), expected[i].second) << "row " << i;
  }
}

}  // namespace
}  // namespace veldor
