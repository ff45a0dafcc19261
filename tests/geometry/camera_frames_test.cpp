/*
 * Checks that reimagePixels, which moves pixel positions from one camera's image into another's
 * without any eye, lands where transferPointsBetweenCameras puts them through a spherical eye of
 * radius 12, to within 2e-3 pixels, and that mapping the result back returns the starting pixels.
 */
#include "geometry/camera_frames.h"

#include "geometry/point_transfer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veldor {
namespace {

// The image is blank; only the mask matters, a filled disc of maskRadius at the centre whose 255
// pixels set the field-of-view extent.
CameraModel cameraOf(int size, float fov, int maskRadius) {
  const cv::Mat image(size, size, CV_8UC3, cv::Scalar::all(0));
  cv::Mat mask = cv::Mat::zeros(size, size, CV_8U);
  cv::circle(mask, {size / 2, size / 2}, maskRadius, cv::Scalar(255), cv::FILLED);
  return buildCameraModel(fov, 10.0f, kPixelSize, image, mask);
}

// Re-imaging by scaling agrees with the transfer through the initial eye, and undoes itself.
TEST(ReimagePixels, AgreesWithTheTransferThroughTheEyeAndInvertsItself) {
  const CameraModel reference = cameraOf(600, 45.0f, 280);
  const CameraModel test = cameraOf(801, 50.0f, 380);
  const cv::Mat pixels = (cv::Mat_<float>(4, 2) << 400, 400, 100, 700, 650, 120, 300, 520);
  const cv::Mat initialEyeRadii = (cv::Mat_<float>(1, 3) << 12, 12, 12);
  const cv::Mat transferred = transferPointsBetweenCameras(reference, pixels, test, initialEyeRadii);
  // The second argument is the destination camera and the third the source, which is why the
  // reverse call below swaps them.
  const cv::Mat scaled = reimagePixels(pixels, test, reference);
  for (int i = 0; i < pixels.rows; ++i) {
    EXPECT_NEAR(scaled.at<float>(i, 0), transferred.at<float>(i, 0), 2e-3);
    EXPECT_NEAR(scaled.at<float>(i, 1), transferred.at<float>(i, 1), 2e-3);
  }
  const cv::Mat back = reimagePixels(scaled, reference, test);
  EXPECT_LT(cv::norm(back, pixels, cv::NORM_INF), 1e-3);
}

}  // namespace
}  // namespace veldor
