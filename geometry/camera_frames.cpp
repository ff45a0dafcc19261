/*
 * Moves pixel coordinates from one camera's image to another's by scaling them about the two
 * principal points by the ratio of the focal lengths in pixels.
 */
#include "geometry/camera_frames.h"

namespace veldor {

cv::Mat reimagePixels(const cv::Mat& pixels, const CameraModel& from, const CameraModel& to) {
  CV_Assert(pixels.empty() || (pixels.type() == CV_32F && pixels.cols >= 2));
  // For example, focal lengths in pixels of 2000 for `to` and 1000 for `from` give scale 2, so a
  // pixel 5 px right of from's centre lands 10 px right of to's centre.
  const double scale = (static_cast<double>(to.focalLength) / to.pixelSize) /
                       (static_cast<double>(from.focalLength) / from.pixelSize);
  const cv::Point2d fromCentre = principalPoint(from), toCentre = principalPoint(to);
  const double fromX = fromCentre.x, fromY = fromCentre.y, toX = toCentre.x, toY = toCentre.y;
  // Columns beyond 0 and 1 are copied unchanged, and the input is not modified.
  cv::Mat moved = pixels.clone();
  for (int i = 0; i < moved.rows; ++i) {
    float* p = moved.ptr<float>(i);
    p[0] = static_cast<float>(toX + (p[0] - fromX) * scale);
    p[1] = static_cast<float>(toY + (p[1] - fromY) * scale);
  }
  return moved;
}

}  // namespace veldor
