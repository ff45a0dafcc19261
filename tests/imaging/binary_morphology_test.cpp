// Square erosions and dilations run band by band against the library's, step by step.

#include "imaging/binary_morphology.h"

#include "synth/library_morphology.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace veldor {
namespace {

using testing::libraryMorphology;

// Specks, lines of every width (some leaving the image) and blobs, 0/255.
cv::Mat randomMap(int rows, int cols, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat map = cv::Mat::zeros(rows, cols, CV_8U);
  for (int k = 0; k < 12; ++k) {
    const cv::Point a(rng.uniform(-5, cols + 5), rng.uniform(-5, rows + 5));
    const cv::Point b(rng.uniform(-5, cols + 5), rng.uniform(-5, rows + 5));
    cv::line(map, a, b, cv::Scalar(255), rng.uniform(1, 14));
  }
  for (int k = 0; k < rows * cols / 200; ++k) map.at<uchar>(rng.uniform(0, rows), rng.uniform(0, cols)) = 255;
  cv::circle(map, cv::Point(rng.uniform(0, cols), rng.uniform(0, rows)), rng.uniform(3, 20), cv::Scalar(255), -1);
  return map;
}

const std::vector<MorphologyStep> kVesselCleaning = {
    {false, 1}, {true, 1}, {true, 1}, {false, 2}, {true, 1}, {true, 1},
    {false, 3}, {true, 2}, {true, 3}, {false, 4}, {true, 3}};

TEST(ApplyMorphology, MatchesTheLibraryStepByStep) {
  struct Case {
    int rows, cols;
    std::vector<MorphologyStep> steps;
  };
  // Several bands of rows and a last partial one, images shorter than the sequence's reach, one row
  // and one column, steps of radius 0 and runs of the same kind.
  const Case cases[] = {
      {300, 170, kVesselCleaning},
      {130, 129, kVesselCleaning},
      {20, 33, kVesselCleaning},
      {1, 60, kVesselCleaning},
      {45, 1, kVesselCleaning},
      {90, 80, {{true, 2}, {true, 0}, {true, 1}, {false, 5}, {false, 1}, {true, 4}}},
      {64, 64, {{false, 0}}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const cv::Mat map = randomMap(c.rows, c.cols, seed++);
    const cv::Mat before = map.clone();
    const cv::Mat result = applyMorphology(map, c.steps);
    ASSERT_EQ(result.type(), CV_8UC1);
    ASSERT_EQ(result.size(), map.size());
    EXPECT_EQ(cv::countNonZero(result != libraryMorphology(map, c.steps)), 0) << c.rows << " x " << c.cols;
    EXPECT_EQ(cv::countNonZero(map != before), 0);
  }
}

TEST(ApplyMorphology, KeepsGreyLevelsAsMinimaAndMaxima) {
  cv::Mat grey(50, 70, CV_8U);
  cv::randu(grey, 0, 256);
  const std::vector<MorphologyStep> steps = {{false, 2}, {true, 3}};
  EXPECT_EQ(cv::countNonZero(applyMorphology(grey, steps) != libraryMorphology(grey, steps)), 0);
}

}  // namespace
}  // namespace veldor
