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

// Random thick blobs, some touching the border: the table-driven passes must match the library's
// Zhang–Suen thinning pixel for pixel, including the untouched outermost rows and columns.
TEST(ThinSkeleton, MatchesLibraryZhangSuenThinning) {
  cv::RNG rng(7);
  for (int trial = 0; trial < 12; ++trial) {
    cv::Mat map = blank(96, 120);
    for (int k = 0; k < 6; ++k) {
      const cv::Point a(rng.uniform(-5, 125), rng.uniform(-5, 101));
      const cv::Point b(rng.uniform(-5, 125), rng.uniform(-5, 101));
      cv::line(map, a, b, cv::Scalar(255), rng.uniform(1, 12));
    }
    cv::circle(map, cv::Point(rng.uniform(0, 120), rng.uniform(0, 96)), rng.uniform(3, 15), cv::Scalar(255), -1);
    cv::Mat expected;
    cv::ximgproc::thinning(map, expected, cv::ximgproc::THINNING_ZHANGSUEN);
    thinSkeleton(map);
    EXPECT_EQ(cv::countNonZero(map != expected), 0) << "trial " << trial;
  }
}

// Thick vessels and blobs need many sub-iterations, each judging only the pixels next to the ones
// removed before: the skeleton must still be the library's, pixel for pixel.
TEST(ThinSkeleton, ThickShapesMatchLibraryThinning) {
  cv::RNG rng(11);
  for (int trial = 0; trial < 4; ++trial) {
    cv::Mat map = blank(200, 240);
    for (int k = 0; k < 5; ++k) {
      const cv::Point a(rng.uniform(-20, 260), rng.uniform(-20, 220));
      const cv::Point b(rng.uniform(-20, 260), rng.uniform(-20, 220));
      cv::line(map, a, b, cv::Scalar(255), rng.uniform(10, 40));
    }
    cv::circle(map, cv::Point(rng.uniform(40, 200), rng.uniform(40, 160)), rng.uniform(20, 45), cv::Scalar(255), -1);
    cv::rectangle(map, cv::Rect(rng.uniform(0, 150), rng.uniform(0, 120), 60, 70), cv::Scalar(0), -1);  // holes
    cv::Mat expected;
    cv::ximgproc::thinning(map, expected, cv::ximgproc::THINNING_ZHANGSUEN);
    thinSkeleton(map);
    EXPECT_EQ(cv::countNonZero(map != expected), 0) << "trial " << trial;
  }
}

// Tall images are thinned in bands of rows side by side; a band whose shapes need more iterations than
// its halo allows is thinned again with the whole image. Both must give the library's skeleton, also
// with one thread.
TEST(ThinSkeleton, TallImagesMatchLibraryThinningInBands) {
  cv::RNG rng(5);
  for (const int blobRadius : {20, 80}) {  // the second needs more iterations than a band's halo allows
    cv::Mat map = blank(1100, 300);
    for (int k = 0; k < 14; ++k) {
      const cv::Point a(rng.uniform(-20, 320), rng.uniform(-20, 1120));
      const cv::Point b(rng.uniform(-20, 320), rng.uniform(-20, 1120));
      cv::line(map, a, b, cv::Scalar(255), rng.uniform(2, 30));
    }
    cv::circle(map, cv::Point(150, 540), blobRadius, cv::Scalar(255), -1);
    cv::Mat expected;
    cv::ximgproc::thinning(map, expected, cv::ximgproc::THINNING_ZHANGSUEN);
    for (const int threads : {2, 1}) {
      cv::Mat thinned = map.clone();
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      thinSkeleton(thinned);
      omp_set_num_threads(before);
      EXPECT_EQ(cv::countNonZero(thinned != expected), 0) << "blob " << blobRadius << ", threads " << threads;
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
