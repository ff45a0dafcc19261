/*
 * Builds pinhole projection matrices and moves points between pixels, the sensor and the image
 * plane. Points travel as N x 4 homogeneous CV_32F rows. transformRows applies a 4x4 matrix to
 * each row, and projectHomogeneous divides by the third coordinate. pixelsToSensor and
 * liftToImagePlane go the other way, from pixels to points on the image plane.
 */
#include "geometry/projection.h"

#include "geometry/vector3.h"

namespace veldor {

cv::Mat transformRows(const cv::Mat& points, const cv::Mat& M) {
  const cv::Mat p = asFloatPoints(points);
  // Empty input returns a 0x4 matrix early, before the four-column check.
  if (p.rows == 0) return cv::Mat(0, 4, CV_32F);
  CV_Assert(p.cols == 4);
  cv::Mat transform;
  M.convertTo(transform, CV_32F);
  cv::Mat out;
  cv::gemm(p, transform, 1.0, cv::noArray(), 0.0, out, cv::GEMM_2_T);
  return out;
}

cv::Mat projectHomogeneous(const cv::Mat& points, const cv::Mat& P) {
  const cv::Mat q = transformRows(points, P);  // each row: P·p
  cv::Mat out(q.rows, 3, CV_32F);
  for (int i = 0; i < q.rows; ++i) {
    const float* qi = q.ptr<float>(i);
    float* o = out.ptr<float>(i);
    // A point whose transformed third coordinate is zero divides by zero and gives infinite or NaN
    // pixels; rows that are already NaN stay NaN.
    o[0] = qi[0] / qi[2];
    o[1] = qi[1] / qi[2];
    o[2] = 1.0f;
  }
  return out;
}

cv::Mat projectionMatrix(const cv::Mat& angles, const cv::Mat& translation, const CameraModel& camera, int rows,
                         int cols) {
  const float focalPixels = camera.focalLength / camera.pixelSize;
  // This is the integer half of the image size plus the principal shift: 1024 columns and a shift
  // of 0.5 give cx = 512.5, and 767 rows give cy = 383.
  const float cx = static_cast<float>(cols / 2 + camera.principalShift.x);
  const float cy = static_cast<float>(rows / 2 + camera.principalShift.y);
  const cv::Mat K = (cv::Mat_<float>(4, 4) << focalPixels, 0, cx, 0,  //
                     0, focalPixels, cy, 0,                          //
                     0, 0, 1, 0,                                     //
                     0, 0, 0, 1);
  // The extrinsic part is [R | −T], so a world point X reaches the camera as R·X − T before K
  // scales it to pixels.
  return K * rigidTransform(eulerToRotation(angles), negateVector(translation));
}

cv::Mat projectToImage(const cv::Mat& points, const cv::Mat& angles, const cv::Mat& translation,
                       const CameraModel& camera, int rows, int cols) {
  return projectHomogeneous(points, projectionMatrix(angles, translation, camera, rows, cols));
}

cv::Mat sensorProjectionMatrix(const cv::Mat& angles, const cv::Mat& translation, float focalLength) {
  // Like projectionMatrix but without the principal point or pixel size, so results are sensor
  // coordinates in the units of focalLength.
  const cv::Mat F = (cv::Mat_<float>(4, 4) << focalLength, 0, 0, 0,  //
                     0, focalLength, 0, 0,                           //
                     0, 0, 1, 0,                                     //
                     0, 0, 0, 1);
  return F * rigidTransform(eulerToRotation(angles), negateVector(translation));
}

cv::Mat projectToSensor(const cv::Mat& points, const cv::Mat& angles, const cv::Mat& translation, float focalLength) {
  return projectHomogeneous(points, sensorProjectionMatrix(angles, translation, focalLength));
}

cv::Mat pixelsToSensor(const cv::Mat& points, int rows, int cols, float pixelSize, const cv::Point2d& principalShift) {
  const cv::Mat p = asFloatPoints(points);
  const float cx = static_cast<float>(cols / 2 + principalShift.x);
  const float cy = static_cast<float>(rows / 2 + principalShift.y);
  cv::Mat out(p.rows, 2, CV_32F);
  for (int i = 0; i < p.rows; ++i) {
    const float* pi = p.ptr<float>(i);
    float* o = out.ptr<float>(i);
    // For a 1024 x 800 image with no shift and pixel size 0.01, pixel (612, 400) becomes the
    // sensor point (1, 0).
    o[0] = (pi[0] - cx) * pixelSize;
    o[1] = (pi[1] - cy) * pixelSize;
  }
  return out;
}

cv::Mat liftToImagePlane(const cv::Mat& points, float z) {
  const cv::Mat p = asFloatPoints(points);
  cv::Mat out(p.rows, 4, CV_32F);
  for (int i = 0; i < p.rows; ++i) {
    const float* pi = p.ptr<float>(i);
    float* o = out.ptr<float>(i);
    o[0] = pi[0];
    o[1] = pi[1];
    // Every point shares the one depth z; the trailing 1 makes the rows homogeneous for
    // transformRows.
    o[2] = z;
    o[3] = 1.0f;
  }
  return out;
}

cv::Mat pixelsOnImagePlane(const cv::Mat& pixels, const CameraModel& camera, int rows, int cols) {
  return liftToImagePlane(pixelsToSensor(pixels, rows, cols, camera.pixelSize, camera.principalShift),
                          camera.centre.at<float>(2) + camera.focalLength);
}

}  // namespace veldor
