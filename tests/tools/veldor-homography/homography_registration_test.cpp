// veldor-homography: the baseline SIFT + RANSAC homography registers a generated realistic pair to a
// few pixels, maps control points through the homography, and fails soft (NaN points) without one.

#include "eval/control_point_errors.h"
#include "synth/synthetic_data_set.h"
#include "tools/veldor-homography/homography_registration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace veldor::tools {
namespace {

// Tests the baseline homography registration: on a 512 px realistic synthetic pair it must bring
// the mapped test control points within 8 px mean of the reference ones, but not below 0.05 px,
// since a plane cannot follow the eye. It also checks the scaled, masked green input, the point
// mapping and the NaN output when no homography is found. This helper turns a float cv::Mat of
// rows holding x in column 0 and y in column 1 into the point list that pairErrors and
// mapTestPoints take.
std::vector<cv::Point2d> points(const cv::Mat& rows) {
  std::vector<cv::Point2d> list;
  for (int i = 0; i < rows.rows; ++i) list.emplace_back(rows.at<float>(i, 0), rows.at<float>(i, 1));
  return list;
}

TEST(HomographyRegistrationTest, RegistersALargeOverlapPairToAFewPixels) {
  SynthOptions options;
  options.size = 512;
  options.seed = 6;
  options.tests = {1};
  options.poses = {defaultPose(0, 6)};
  options.posesGiven = {false};
  options.realistic.enabled = true;
  options.realistic.pairClass = 'S';
  const SyntheticDataSet data = generateDataSet(options);
  const SyntheticView& view = data.views[0];
  HomographySettings settings;
  settings.scale = 0.5;  // a quarter of 512 leaves too few features for a small test pair
  const HomographyResult result = registerByHomography(data.referenceImage, view.image, settings);
  ASSERT_FALSE(result.homography.empty());
  // RANSAC must keep at least eight inliers, and never more than there were matches.
  EXPECT_GE(result.inliers, 8);
  EXPECT_LE(result.inliers, result.matches);
  const PairErrors errors =
      pairErrors(1, points(view.control.reference), mapTestPoints(result.homography, points(view.control.test)));
  std::cout << "homography on a 512² realistic pair (overlap " << view.overlap << "): mean " << errors.mean
            << " px, max " << errors.max << " px\n";
  EXPECT_LT(errors.mean, 8.0);
  EXPECT_GT(errors.mean, 0.05) << "a homography cannot follow the eye exactly";
}

TEST(HomographyRegistrationTest, EqualisedGreenIsScaledAndMasked) {
  cv::Mat image(400, 400, CV_8UC3, cv::Scalar::all(0));
  cv::circle(image, {200, 200}, 180, cv::Scalar(40, 90, 200), cv::FILLED);
  cv::Mat mask;
  // A scale of 0.25 turns the 400 px image into 100 px, so the disc of radius 180 becomes about 45
  // px about (50, 50).
  const cv::Mat green = equalisedGreen(image, 0.25, 2.0, mask);
  EXPECT_EQ(green.size(), cv::Size(100, 100));
  EXPECT_EQ(mask.at<uchar>(50, 50), 255);
  EXPECT_EQ(mask.at<uchar>(2, 2), 0);
  // (50, 94) lies 44 px from the centre, inside the scaled 45 px disc, so the mask also drops a
  // band along the edge of the disc.
  EXPECT_EQ(mask.at<uchar>(50, 94), 0) << "the rim of the field of view is left out";
}

TEST(HomographyRegistrationTest, MapsThroughTheHomographyOrGivesNanWithoutOne) {
  // A pure shift by (5, −2): (10, 10) maps to (15, 8) and (0, 3) to (5, 1).
  const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, 5, 0, 1, -2, 0, 0, 1);
  const std::vector<cv::Point2d> mapped = mapTestPoints(shift, {{10, 10}, {0, 3}});
  EXPECT_EQ(mapped[0], cv::Point2d(15, 8));
  EXPECT_EQ(mapped[1], cv::Point2d(5, 1));
  const std::vector<cv::Point2d> none = mapTestPoints(cv::Mat(), {{10, 10}});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(std::isnan(none[0].x));
  const cv::Mat blank(256, 256, CV_8UC3, cv::Scalar::all(0));
  // Black images give nothing to match, so registration returns an empty homography instead of
  // throwing.
  EXPECT_TRUE(registerByHomography(blank, blank, HomographySettings{}).homography.empty());
}

}  // namespace
}  // namespace veldor::tools
