// Skeleton junctions and the thinning that produces the skeleton.

#include "imaging/bifurcations.h"
#include "imaging/thinning.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <string>
#include <vector>

namespace veldor {
namespace {

cv::Mat blank(int rows = 32, int cols = 32) { return cv::Mat::zeros(rows, cols, CV_8U); }

// A map drawn row by row: '#' is a vessel pixel (255), anything else background.
cv::Mat drawn(const std::vector<std::string>& rows) {
  cv::Mat map = cv::Mat::zeros(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8U);
  for (int i = 0; i < map.rows; ++i) {
    for (int j = 0; j < map.cols; ++j) map.at<uchar>(i, j) = rows[i][j] == '#' ? 255 : 0;
  }
  return map;
}

// Hand-drawn one-pixel skeletons: the junctions are where three or more branches meet, whatever the
// branches' directions, and nowhere along a branch, at its ends or at a step of a staircase. A branch
// of one pixel is a corner the thinning removes.
TEST(FindBifurcations, HandDrawnSkeletons) {
  struct Case {
    const char* name;
    std::vector<std::string> map;
    std::vector<cv::Point2f> junctions;
  };
  const Case cases[] = {
      {"T",
       {".............",
        ".###########.",
        "......#......",
        "......#......",
        "......#......",
        "............."},
       {{6, 1}}},
      {"Y",
       {".........",
        ".#.....#.",
        "..#...#..",
        "...#.#...",
        "....#....",
        "....#....",
        "....#....",
        "........."},
       {{4, 4}}},
      {"diagonal crossing",
       {".........",
        ".#.....#.",
        "..#...#..",
        "...#.#...",
        "....#....",
        "...#.#...",
        "..#...#..",
        ".#.....#.",
        "........."},
       {{4, 4}}},
      {"spur of two pixels",
       {"...........",
        ".#########.",
        ".....#.....",
        ".....#.....",
        "..........."},
       {{5, 1}}},
      {"spur of one pixel, which thinning removes",
       {"...........",
        ".#########.",
        ".....#.....",
        "..........."},
       {}},
      {"staircase and ends",
       {"..........",
        ".####.....",
        ".....####.",
        ".........#",
        ".........."},
       {}},
      {"two junctions on one branch",
       {"............",
        "...#....#...",
        "...#....#...",
        ".##########.",
        "............"},
       {{3, 3}, {8, 3}}},
  };
  for (const Case& c : cases) {
    cv::Mat map = drawn(c.map);
    EXPECT_EQ(findBifurcations(map), c.junctions) << c.name;
  }
}

TEST(FindBifurcations, PlusSignGivesExactlyItsCentre) {
  cv::Mat map = blank();
  cv::line(map, cv::Point(8, 15), cv::Point(22, 15), cv::Scalar(255));
  cv::line(map, cv::Point(15, 8), cv::Point(15, 22), cv::Scalar(255));
  const std::vector<cv::Point2f> points = findBifurcations(map);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], cv::Point2f(15.0f, 15.0f));
}

TEST(FindBifurcations, OpenCurvesGiveNone) {
  cv::Mat map = blank(48, 48);
  const std::vector<cv::Point> curve = {{4, 30}, {12, 20}, {20, 18}, {28, 24}, {36, 10}, {44, 12}};
  cv::polylines(map, curve, false, cv::Scalar(255));
  EXPECT_TRUE(findBifurcations(map).empty());
  cv::Mat diagonal = blank();
  cv::line(diagonal, cv::Point(3, 3), cv::Point(28, 28), cv::Scalar(255));
  EXPECT_TRUE(findBifurcations(diagonal).empty());
}

TEST(FindBifurcations, YAndCrossingsAreFoundInScanOrder) {
  cv::Mat map = blank(40, 40);
  // A Y junction at (10, 10): three branches.
  cv::line(map, cv::Point(10, 10), cv::Point(10, 2), cv::Scalar(255));
  cv::line(map, cv::Point(10, 10), cv::Point(3, 17), cv::Scalar(255));
  cv::line(map, cv::Point(10, 10), cv::Point(17, 17), cv::Scalar(255));
  // A plus sign at (28, 30).
  cv::line(map, cv::Point(22, 30), cv::Point(34, 30), cv::Scalar(255));
  cv::line(map, cv::Point(28, 24), cv::Point(28, 36), cv::Scalar(255));
  const std::vector<cv::Point2f> points = findBifurcations(map);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], cv::Point2f(10.0f, 10.0f));
  EXPECT_EQ(points[1], cv::Point2f(28.0f, 30.0f));
}

TEST(FindBifurcations, BorderPixelsAreNeverReported) {
  // A plus sign centred on the top row and one centred on the left column.
  cv::Mat map = blank();
  cv::line(map, cv::Point(5, 0), cv::Point(15, 0), cv::Scalar(255));
  cv::line(map, cv::Point(10, 0), cv::Point(10, 6), cv::Scalar(255));
  cv::line(map, cv::Point(0, 20), cv::Point(0, 28), cv::Scalar(255));
  cv::line(map, cv::Point(0, 24), cv::Point(6, 24), cv::Scalar(255));
  EXPECT_TRUE(findBifurcations(map).empty());
}

TEST(FindBifurcations, EmptyMapGivesNothingAndStaysEmpty) {
  cv::Mat map = blank();
  EXPECT_TRUE(findBifurcations(map).empty());
  EXPECT_EQ(cv::countNonZero(map), 0);
}

TEST(FindBifurcations, ThickJunctionIsThinnedInPlaceThroughSharedCopies) {
  cv::Mat map = blank(64, 64);
  cv::line(map, cv::Point(6, 32), cv::Point(58, 32), cv::Scalar(255), 5);
  cv::line(map, cv::Point(32, 32), cv::Point(32, 58), cv::Scalar(255), 5);
  const cv::Mat sharedCopy = map;  // an ImageSet copy shares the plane
  const uchar* buffer = map.data;
  const std::vector<cv::Point2f> points = findBifurcations(map);
  EXPECT_EQ(map.data, buffer);
  EXPECT_EQ(cv::countNonZero(sharedCopy != map), 0);
  ASSERT_FALSE(points.empty());
  for (const cv::Point2f& p : points) {
    EXPECT_NEAR(p.x, 32.0f, 3.0f);
    EXPECT_NEAR(p.y, 32.0f, 3.0f);
  }
  // The skeleton is one pixel wide: no 2 x 2 block is fully set.
  for (int i = 0; i + 1 < map.rows; ++i) {
    for (int j = 0; j + 1 < map.cols; ++j) {
      EXPECT_FALSE(map.at<uchar>(i, j) && map.at<uchar>(i + 1, j) && map.at<uchar>(i, j + 1) &&
                   map.at<uchar>(i + 1, j + 1))
          << "at " << i << "," << j;
    }
  }
}

// Lines of random widths (some leaving the image), a disc and, when asked, a hole cut into them.
cv::Mat randomShapes(cv::RNG& rng, cv::Size size, int lines, int minWidth, int maxWidth, int minRadius, int maxRadius,
                     bool hole) {
  cv::Mat map = blank(size.height, size.width);
  const int reach = maxWidth;
  for (int k = 0; k < lines; ++k) {
    const cv::Point a(rng.uniform(-reach, size.width + reach), rng.uniform(-reach, size.height + reach));
    const cv::Point b(rng.uniform(-reach, size.width + reach), rng.uniform(-reach, size.height + reach));
    cv::line(map, a, b, cv::Scalar(255), rng.uniform(minWidth, maxWidth));
  }
  cv::circle(map, cv::Point(rng.uniform(0, size.width), rng.uniform(0, size.height)), rng.uniform(minRadius, maxRadius + 1),
             cv::Scalar(255), -1);
  if (hole) cv::rectangle(map, cv::Rect(rng.uniform(0, size.width / 2), rng.uniform(0, size.height / 2), 60, 70), 0, -1);
  return map;
}

// The skeleton must be the library's Zhang–Suen thinning pixel for pixel, the untouched outermost rows
// and columns included: shapes touching the border; thick ones that need many sub-iterations, each
// judging only the pixels next to those removed before; tall images, thinned in bands of rows side by
// side, once with a blob too thick for the bands' halos, which is thinned again as a whole; on two
// threads and on one.
TEST(ThinSkeleton, MatchesLibraryZhangSuenThinning) {
  struct Case {
    const char* name;
    cv::Size size;
    int trials, lines, minWidth, maxWidth, minRadius, maxRadius;
    bool hole;
    int thickBlob;  // the radius of a disc across the middle row (where two bands meet), 0: none
  };
  const Case cases[] = {
      {"shapes touching the border", {120, 96}, 12, 6, 1, 12, 3, 15, false, 0},
      {"thick shapes", {240, 200}, 4, 5, 10, 40, 20, 45, true, 0},
      {"tall image in bands", {300, 1100}, 1, 14, 2, 30, 20, 20, false, 0},
      {"tall image with a blob too thick for the bands", {300, 1100}, 1, 14, 2, 30, 20, 20, false, 100},
  };
  cv::RNG rng(7);
  for (const Case& c : cases) {
    for (int trial = 0; trial < c.trials; ++trial) {
      cv::Mat map = randomShapes(rng, c.size, c.lines, c.minWidth, c.maxWidth, c.minRadius, c.maxRadius, c.hole);
      if (c.thickBlob > 0) cv::circle(map, cv::Point(c.size.width / 2, c.size.height / 2), c.thickBlob, 255, -1);
      cv::Mat expected;
      cv::ximgproc::thinning(map, expected, cv::ximgproc::THINNING_ZHANGSUEN);
      for (const int threads : {2, 1}) {
        cv::Mat thinned = map.clone();
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        thinSkeleton(thinned);
        omp_set_num_threads(before);
        EXPECT_EQ(cv::countNonZero(thinned != expected), 0) << c.name << ", trial " << trial << ", " << threads
                                                             << " threads";
      }
    }
  }
}

TEST(ThinningPass, RemovesOnlyInteriorPixelsThatQualify) {
  // A 3 x 3 block of ones in a 5 x 5 image: pass 0 removes the south-east boundary and the north-west
  // corner (one transition, three neighbours); a block filling the image keeps its border pixels.
  cv::Mat img = cv::Mat::zeros(5, 5, CV_8U);
  img(cv::Rect(1, 1, 3, 3)).setTo(1);
  thinningPass(img, 0);
  const cv::Mat afterPass0 = (cv::Mat_<uchar>(5, 5) << 0, 0, 0, 0, 0,  //
                              0, 0, 1, 0, 0,                            //
                              0, 1, 1, 0, 0,                            //
                              0, 0, 0, 0, 0,                            //
                              0, 0, 0, 0, 0);
  EXPECT_EQ(cv::countNonZero(img != afterPass0), 0) << img;

  cv::Mat corner = cv::Mat::ones(4, 4, CV_8U);
  thinningPass(corner, 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(corner.at<uchar>(0, k), 1);
    EXPECT_EQ(corner.at<uchar>(3, k), 1);
    EXPECT_EQ(corner.at<uchar>(k, 0), 1);
    EXPECT_EQ(corner.at<uchar>(k, 3), 1);
  }
}

}  // namespace
}  // namespace veldor
