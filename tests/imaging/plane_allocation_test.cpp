// Planes and pixel lists on large pages behave as ordinary ones.

#include "imaging/plane_allocation.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace veldor {
namespace {

TEST(AllocatePlane, LargeAndSmallPlanesAreOrdinaryContinuousPlanes) {
  for (const cv::Size size : {cv::Size(2912, 2912), cv::Size(700, 500), cv::Size(3, 2)}) {
    for (const int type : {CV_8UC1, CV_8UC3, CV_32FC1}) {
      cv::Mat plane = allocatePlane(size, type);
      ASSERT_EQ(plane.size(), size);
      ASSERT_EQ(plane.type(), type);
      EXPECT_TRUE(plane.isContinuous());
      if (plane.total() * plane.elemSize() >= (std::size_t(1) << 20)) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane.data) % (std::uintptr_t(2) << 20), 0u);
      }
      plane.setTo(cv::Scalar::all(7));
      const cv::Mat copy = plane;  // a copy shares the pixels
      plane.at<uchar>(0, 0) = 9;
      EXPECT_EQ(copy.at<uchar>(0, 0), 9);
    }
  }
}

// The library's filters must see the plane as a whole image, not as a window of a larger one: its
// borders are reflected, not read from memory around it.
TEST(AllocatePlane, FiltersSeeTheWholePlane) {
  cv::Mat plane = allocatePlane(1200, 1100, CV_8UC1);
  cv::randu(plane, 0, 256);
  const cv::Mat ordinary = plane.clone();
  cv::Mat fromPlane, fromOrdinary;
  cv::GaussianBlur(plane, fromPlane, cv::Size(9, 9), 2.0);
  cv::GaussianBlur(ordinary, fromOrdinary, cv::Size(9, 9), 2.0);
  EXPECT_EQ(cv::countNonZero(fromPlane != fromOrdinary), 0);
}

TEST(AllocatePlane, CreatingAnotherSizeReallocatesThePlane) {
  cv::Mat plane = allocatePlane(1024, 1024, CV_8UC1);
  plane.create(2000, 1500, CV_32FC1);
  EXPECT_EQ(plane.size(), cv::Size(1500, 2000));
  EXPECT_EQ(plane.type(), CV_32FC1);
  plane.setTo(1.5f);
  EXPECT_EQ(plane.at<float>(1999, 1499), 1.5f);
  plane.create(10, 10, CV_8UC1);
  plane.setTo(3);
  EXPECT_EQ(cv::countNonZero(plane != 3), 0);
}

TEST(LargeVector, GrowsAndKeepsItsElements) {
  LargeVector<int> list;
  for (int k = 0; k < 1000000; ++k) list.push_back(k);
  ASSERT_EQ(list.size(), 1000000u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[999999], 999999);
  list.clear();
  list.shrink_to_fit();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace veldor
