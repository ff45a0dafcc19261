// Vessel segmentation of drawn fundus-like images.

#include "imaging/vessel_segmentation.h"

#include "imaging/bifurcations.h"
#include "synth/plain_vessel_segmentation.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace veldor {
namespace {

// An orange disc on black with dark vessel curves and mild noise; `vessels` receives the drawn curves.
cv::Mat drawFundus(int size, cv::Mat& vessels) {
  cv::Mat image(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::Mat disc = cv::Mat::zeros(size, size, CV_8U);
  // The disc has radius size × 9 / 20, which is 115 pixels for 256; curve points are given on a
  // 256-pixel grid and scaled to size below.
  cv::circle(disc, cv::Point(size / 2, size / 2), size * 9 / 20, cv::Scalar(255), -1);
  image.setTo(cv::Scalar(40, 110, 210), disc);
  vessels = cv::Mat::zeros(size, size, CV_8U);
  const std::vector<std::vector<cv::Point>> curves = {
      {{40, 60}, {90, 80}, {140, 95}, {200, 110}},
      {{120, 40}, {125, 100}, {118, 160}, {130, 220}},
      {{60, 190}, {110, 170}, {160, 165}, {215, 150}}};
  for (const auto& curve : curves) {
    const std::vector<cv::Point> scaled = [&] {
      std::vector<cv::Point> points;
      for (const cv::Point& p : curve) points.emplace_back(p.x * size / 256, p.y * size / 256);
      return points;
    }();
    // The image gets anti-aliased dark lines, while vessels gets hard-edged lines of the same
    // width to serve as the expected answer.
    cv::polylines(image, scaled, false, cv::Scalar(25, 60, 150), 5, cv::LINE_AA);
    cv::polylines(vessels, scaled, false, cv::Scalar(255), 5);
  }
  cv::Mat noise(image.size(), CV_8UC3);
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
  // Noise is added only inside the disc, so the black surround stays zero.
  cv::add(image, noise, image, disc);
  return image;
}

cv::Mat fullMask(const cv::Size& size) { return cv::Mat(size, CV_8U, cv::Scalar(255)); }

TEST(SegmentVessels, FindsDrawnVesselsAndLittleElse) {
  cv::Mat drawn;
  const cv::Mat image = drawFundus(256, drawn);
  cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
  // This mask of radius 110 is smaller than the drawn disc of radius 115, so the disc's rim stays
  // outside it.
  cv::circle(mask, cv::Point(128, 128), 110, cv::Scalar(255), -1);
  const cv::Mat imageBefore = image.clone();
  const cv::Mat maskBefore = mask.clone();

  const cv::Mat map = segmentVessels(image, mask);

  ASSERT_EQ(map.type(), CV_8UC1);
  ASSERT_EQ(map.size(), image.size());
  // The map must be strictly binary, with no pixel other than 0 or 255.
  EXPECT_EQ(cv::countNonZero((map != 0) & (map != 255)), 0);
  // reshape(1) makes the comparison cover all three channels; segmentVessels must leave both
  // inputs unchanged.
  EXPECT_EQ(cv::countNonZero(image.reshape(1) != imageBefore.reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(mask != maskBefore), 0);

  cv::Mat nearVessels;
  // Four dilations with the default 3 × 3 element widen the drawn curves by 4 pixels on each side;
  // map pixels beyond that count as stray.
  cv::dilate(drawn, nearVessels, cv::Mat(), cv::Point(-1, -1), 4);
  const int found = cv::countNonZero(map & drawn & mask);
  const int drawnInside = cv::countNonZero(drawn & mask);
  const int stray = cv::countNonZero(map & ~nearVessels);
  // More than half of the drawn pixels inside the mask must be found, and stray pixels must stay
  // under a tenth of that number.
  EXPECT_GT(found, drawnInside / 2) << "found " << found << " of " << drawnInside;
  EXPECT_LT(stray, drawnInside / 10) << "stray pixels " << stray;
}

TEST(SegmentVessels, UniformImageGivesEmptyMap) {
  const cv::Mat image(96, 128, CV_8UC3, cv::Scalar(40, 110, 210));
  // Neither a flat colour nor black has any vessels, so no pixel may be marked.
  EXPECT_EQ(cv::countNonZero(segmentVessels(image, fullMask(image.size()))), 0);
  const cv::Mat black = cv::Mat::zeros(96, 128, CV_8UC3);
  EXPECT_EQ(cv::countNonZero(segmentVessels(black, fullMask(black.size()))), 0);
}

TEST(SegmentVessels, ZeroMaskGivesEmptyMap) {
  cv::Mat drawn;
  const cv::Mat image = drawFundus(160, drawn);
  EXPECT_EQ(cv::countNonZero(segmentVessels(image, cv::Mat::zeros(image.size(), CV_8U))), 0);
}

TEST(SegmentVessels, SingleChannelImageIsUsedDirectly) {
  cv::Mat drawn;
  const cv::Mat image = drawFundus(160, drawn);
  cv::Mat green;
  // Channel 1 is green in OpenCV's BGR order; equal maps show that a colour image is segmented on
  // its green channel alone.
  cv::extractChannel(image, green, 1);
  const cv::Mat mask = fullMask(image.size());
  const cv::Mat fromColour = segmentVessels(image, mask);
  const cv::Mat fromGreen = segmentVessels(green, mask);
  EXPECT_GT(cv::countNonZero(fromColour), 0);
  EXPECT_EQ(cv::countNonZero(fromColour != fromGreen), 0);
}

// The single-precision filter may decide differently only at pixels whose response is within its
// rounding of 0.5; the cleaning spreads such a pixel over a few more at most. Equal maps have equal
// junctions.
TEST(SegmentVessels, AgreesWithThePlainDoublePrecisionSegmentation) {
  for (const int size : {256, 400}) {
    cv::Mat drawn;
    const cv::Mat image = drawFundus(size, drawn);
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8U);
    cv::circle(mask, cv::Point(size / 2, size / 2), size * 43 / 100, cv::Scalar(255), -1);
    const cv::Mat map = segmentVessels(image, mask);
    const cv::Mat plain = testing::plainVesselSegmentation(image, mask);
    ASSERT_GT(cv::countNonZero(plain), 0);
    // Up to 20 pixels may differ; junctions are compared only when the two maps agree exactly.
    EXPECT_LE(cv::countNonZero(map != plain), 20) << "size " << size;
    if (cv::countNonZero(map != plain) == 0) {
      // The skeleton is a clone, so whatever findBifurcations does with it leaves map untouched.
      cv::Mat skeleton = map.clone();
      EXPECT_EQ(findBifurcations(skeleton), testing::plainBifurcations(plain)) << "size " << size;
    }
  }
}

TEST(SegmentVessels, MapsAndJunctionsDoNotDependOnTheThreads) {
  cv::Mat drawn;
  const cv::Mat image = drawFundus(400, drawn);
  const cv::Mat mask = fullMask(image.size());
  const int threads = omp_get_max_threads();
  // The thread count is set to 1 and then 2, and restored after each pair of runs.
  omp_set_num_threads(1);
  cv::Mat single = segmentVessels(image, mask);
  omp_set_num_threads(2);
  cv::Mat two = segmentVessels(image, mask);
  omp_set_num_threads(threads);
  ASSERT_GT(cv::countNonZero(single), 0);
  EXPECT_EQ(cv::countNonZero(single != two), 0);
  omp_set_num_threads(1);
  const std::vector<cv::Point2f> singleJunctions = findBifurcations(single);
  omp_set_num_threads(2);
  const std::vector<cv::Point2f> twoJunctions = findBifurcations(two);
  omp_set_num_threads(threads);
  EXPECT_EQ(singleJunctions, twoJunctions);
  // Checked again after both maps went through findBifurcations, so any change it makes to them
  // must not depend on the thread count either.
  EXPECT_EQ(cv::countNonZero(single != two), 0);
}

}  // namespace
}  // namespace veldor
