#pragma once
// Everything the system knows about one image taking part in a registration.

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// One image with its masks, vessel data and correspondence point lists. Copies share pixel and point
/// data (cv::Mat semantics); `bifurcationPoints` is copied.
struct ImageSet {
  cv::Mat image;        // CV_8UC3, BGR; empty if unreadable
  cv::Mat mask;         // CV_8UC1 field-of-view mask, 0/255
  cv::Mat featureMask;  // CV_8UC1, 0/255; full loads only
  cv::Mat vesselMap;    // CV_8UC1 skeleton after a full automatic load, else empty
  cv::Mat pixelPoints;  // N x 2 CV_32F (x = column, y = row); a test set's become N x 3 (u, v, 1)
  cv::Mat sensorPoints; // N x 4 CV_32F, on the reference camera's image plane
  std::vector<cv::Point2f> bifurcationPoints;  // row-major scan order
  int imageNumber = 0;
};

}  // namespace veldor
