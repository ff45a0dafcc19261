/*
 * Builds the circular field-of-view mask of a square generated image and lists its pixels; the
 * disc of radius fieldOfViewRadius is what maskPixels turns into the point list that rays are cast
 * from.
 */
#include "synth/eye_rays.h"

#include <vector>

namespace veldor::testing {

cv::Mat circularFieldOfViewMask(int size, cv::Point2d shift) {
  cv::Mat mask(size, size, CV_8UC1, cv::Scalar(0));
  // The centre uses integer halves, so size 101 puts it at 50 before the shift is added.
  const double cx = size / 2 + shift.x, cy = size / 2 + shift.y;
  const double radius = fieldOfViewRadius(size);
  for (int y = 0; y < size; ++y) {
    uchar* row = mask.ptr<uchar>(y);
    for (int x = 0; x < size; ++x) {
      const double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy <= radius * radius) row[x] = 255;
    }
  }
  return mask;
}

double fieldOfViewRadius(int size) { return size / 2.0 - 2.0; }

cv::Mat maskPixels(const cv::Mat& mask) {
  std::vector<cv::Point> points;
  cv::findNonZero(mask == 255, points);
  cv::Mat pixels(static_cast<int>(points.size()), 2, CV_32F);
  for (int i = 0; i < pixels.rows; ++i) {
    pixels.at<float>(i, 0) = static_cast<float>(points[i].x);
    pixels.at<float>(i, 1) = static_cast<float>(points[i].y);
  }
  return pixels;
}

}  // namespace veldor::testing
