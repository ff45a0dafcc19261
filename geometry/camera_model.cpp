/*
 * Builds pinhole cameras from a field of view and a mask. The focal length is set so that the half
 * field of view lands on the rim of the mask's disc. fieldOfViewExtent measures the disc, and its
 * result drives buildCameraModel through setFieldOfViewExtent. principalShift is the state that
 * placePrincipalPoint writes and principalPoint and distortionFrame read, so cameras keep their
 * shift when copied.
 */
#include "geometry/camera_model.h"

#include "geometry/input_error.h"

#include <cmath>

namespace veldor {

namespace {

constexpr float kNominalEyeRadius = 12.0f;

}  // namespace

CameraModel buildCameraModel(float fovDegrees, float lensToCorneaDistance, float pixelSize,
                             const cv::Mat& image, const cv::Mat& mask, const std::string& imageName) {
  const int extent = fieldOfViewExtent(mask);
  // With extent 0 the sensor radius, and so the focal length, would be zero.
  if (extent <= 0) {
    throw InputError(" --(!) The field-of-view mask of image " + imageName +
                     " has no pixel equal to 255: its field of view and focal length are undefined");
  }
  CameraModel camera;
  camera.fovDegrees = fovDegrees;
  camera.lensToCorneaDistance = lensToCorneaDistance;
  camera.pixelSize = pixelSize;
  setFieldOfViewExtent(camera, static_cast<float>(extent));
  // The camera stands on the -z axis at a distance of lensToCorneaDistance + 12 from the origin.
  camera.centre = (cv::Mat_<float>(1, 3) << 0.0f, 0.0f, -(lensToCorneaDistance + kNominalEyeRadius));
  camera.rotation = cv::Mat::zeros(1, 3, CV_32F);
  camera.rows = image.rows;
  camera.cols = image.cols;
  return camera;
}

void setFieldOfViewExtent(CameraModel& camera, float extent) {
  // For example, an extent of 1000 px at pixel size 0.001 gives a sensor radius of 0.5.
  const float radiusOnSensor = extent * camera.pixelSize * 0.5f;
  camera.fovRadiusOnSensor = radiusOnSensor;
  // A retina point of the nominal sphere seen from the eye centre at the half field of view lands on
  // the rim of the mask's field of view.
  const float halfFov = degreesToRadians(camera.fovDegrees * 0.5f);
  const float depth = std::cos(halfFov) * kNominalEyeRadius + (camera.lensToCorneaDistance + kNominalEyeRadius);
  // With a 45° field of view and distance 10: depth = cos 22.5°·12 + 22 ≈ 33.09, and focal length
  // = 33.09·0.5 / (sin 22.5°·12) ≈ 3.60.
  camera.focalLength = depth * radiusOnSensor / (std::sin(halfFov) * kNominalEyeRadius);
}

cv::Point2d principalPoint(const CameraModel& camera) {
  // cols / 2 is integer division, so 1001 columns give a centre x of 500.
  return {static_cast<double>(camera.cols / 2) + camera.principalShift.x,
          static_cast<double>(camera.rows / 2) + camera.principalShift.y};
}

void placePrincipalPoint(CameraModel& camera, const cv::Point2d& centre) {
  const cv::Point2d shift(centre.x - camera.cols / 2, centre.y - camera.rows / 2);
  // For example, 1000 columns and a centre x of 500.3 give a shift of 0.3, which is set to zero.
  camera.principalShift = std::abs(shift.x) < 0.5 && std::abs(shift.y) < 0.5 ? cv::Point2d() : shift;
}

DistortionFrame distortionFrame(const CameraModel& camera) {
  const cv::Point2d centre = principalPoint(camera);
  const double halfWidth = camera.cols / 2.0;
  const double fieldPixels = static_cast<double>(camera.fovRadiusOnSensor) / camera.pixelSize;
  // For example, a sensor radius of 0.5 at pixel size 0.001 is 500 px; with 1200 columns (half
  // width 600) the last value is 0.833. Without a field radius it falls back to 1.
  return {centre.x, centre.y, halfWidth, fieldPixels > 0.0 ? fieldPixels / halfWidth : 1.0};
}

int fieldOfViewExtent(const cv::Mat& mask) {
  if (mask.empty()) return 0;
  // Only 8-bit single-channel masks are accepted; any other type fails the assertion.
  CV_Assert(mask.type() == CV_8UC1);
  int firstRow = mask.rows, lastRow = -1, firstCol = mask.cols, lastCol = -1;
  for (int r = 0; r < mask.rows; ++r) {
    const uchar* row = mask.ptr<uchar>(r);
    for (int c = 0; c < mask.cols; ++c) {
      // Only exactly 255 counts; other nonzero values lie outside the field of view.
      if (row[c] != 255) continue;
      if (r < firstRow) firstRow = r;
      // Rows are scanned in order, so the last hit is the lowest row; columns need explicit
      // minimum and maximum checks.
      lastRow = r;
      if (c < firstCol) firstCol = c;
      if (c > lastCol) lastCol = c;
    }
  }
  if (lastRow < 0) return 0;
  const int height = lastRow - firstRow + 1;
  const int width = lastCol - firstCol + 1;
  // For example, a disc 800 px tall and 820 px wide gives 820.
  return height < width ? width : height;
}

RegistrationCase makeRegistrationCase(const CameraModel& camera, const EyePose& pose, const cv::Mat& image,
                                      const cv::Mat& mask, const std::string& caseName) {
  RegistrationCase registrationCase;
  registrationCase.pose = pose;
  // Matrix assignment shares data, so the case sees any later change to the caller's image and
  // mask.
  registrationCase.image = image;
  registrationCase.mask = mask;
  registrationCase.camera = camera;
  registrationCase.caseName = caseName;
  return registrationCase;
}

}  // namespace veldor
