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
  if (extent <= 0) {
    throw InputError(" --(!) The field-of-view mask of image " + imageName +
                     " has no pixel equal to 255: its field of view and focal length are undefined");
  }
  CameraModel camera;
  camera.fovDegrees = fovDegrees;
  camera.lensToCorneaDistance = lensToCorneaDistance;
  camera.pixelSize = pixelSize;
  const float radiusOnSensor = static_cast<float>(extent) * pixelSize * 0.5f;
  camera.fovRadiusOnSensor = radiusOnSensor;
  // A retina point of the nominal sphere seen from the eye centre at the half field of view lands on
  // the rim of the mask's field of view.
  const float halfFov = degreesToRadians(fovDegrees * 0.5f);
  const float depth = std::cos(halfFov) * kNominalEyeRadius + (lensToCorneaDistance + kNominalEyeRadius);
  camera.focalLength = depth * radiusOnSensor / (std::sin(halfFov) * kNominalEyeRadius);
  camera.centre = (cv::Mat_<float>(1, 3) << 0.0f, 0.0f, -(lensToCorneaDistance + kNominalEyeRadius));
  camera.rotation = cv::Mat::zeros(1, 3, CV_32F);
  camera.rows = image.rows;
  camera.cols = image.cols;
  return camera;
}

int fieldOfViewExtent(const cv::Mat& mask) {
  if (mask.empty()) return 0;
  CV_Assert(mask.type() == CV_8UC1);
  int firstRow = mask.rows, lastRow = -1, firstCol = mask.cols, lastCol = -1;
  for (int r = 0; r < mask.rows; ++r) {
    const uchar* row = mask.ptr<uchar>(r);
    for (int c = 0; c < mask.cols; ++c) {
      if (row[c] != 255) continue;
      if (r < firstRow) firstRow = r;
      lastRow = r;
      if (c < firstCol) firstCol = c;
      if (c > lastCol) lastCol = c;
    }
  }
  if (lastRow < 0) return 0;
  const int height = lastRow - firstRow + 1;
  const int width = lastCol - firstCol + 1;
  return height < width ? width : height;
}

RegistrationCase makeRegistrationCase(const CameraModel& camera, const EyePose& pose, const cv::Mat& image,
                                      const cv::Mat& mask, const std::string& caseName) {
  RegistrationCase registrationCase;
  registrationCase.pose = pose;
  registrationCase.image = image;
  registrationCase.mask = mask;
  registrationCase.camera = camera;
  registrationCase.caseName = caseName;
  return registrationCase;
}

}  // namespace veldor
