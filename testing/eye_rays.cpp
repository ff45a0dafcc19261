/*
 * Builds the inputs of synthetic registrations with a known answer: circular field-of-view masks,
 * the pixel lists inside them, rays from those pixels onto the posed eye, and eye points projected
 * back to pixels. maskPixels turns a mask from circularFieldOfViewMask into the N x 2 list that
 * castPixelsToEye expects, and projectEyePoints maps its world points back into a camera.
 */
#include "testing/eye_rays.h"

#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"

#include <vector>

namespace veldor::testing {

cv::Mat circularFieldOfViewMask(int size, cv::Point2d shift) {
  cv::Mat mask(size, size, CV_8UC1, cv::Scalar(0));
  // The centre uses integer division and the radius does not: for size 513 the centre is 256 and
  // the radius 254.5, for size 512 they are 256 and 254.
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

cv::Mat castPixelsToEye(const cv::Mat& pixels, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat sensor = pixelsToSensor(pixels, camera.rows, camera.cols, camera.pixelSize, camera.principalShift);
  // The sensor points are placed on the plane one focal length beyond the camera centre's z.
  const cv::Mat onPlane = liftToImagePlane(sensor, camera.centre.at<float>(2) + camera.focalLength);
  // Points given in the reference placement's frame move to the posed camera: X = Rᵀ·(p + t).
  const cv::Mat worldFromCamera = invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
  // A homogeneous 4 x 1 point, so that the 4 x 4 transform moves the camera centre into the posed
  // frame.
  const cv::Mat centre = (cv::Mat_<float>(4, 1) << camera.centre.at<float>(0), camera.centre.at<float>(1),
                          camera.centre.at<float>(2), 1.0f);
  const cv::Mat movedCentre = worldFromCamera * centre;
  const cv::Mat origin = movedCentre.rowRange(0, 3);
  cv::Mat rays;
  // GEMM_2_T multiplies each row of onPlane by the transposed transform, so every pixel's point is
  // moved exactly as the centre was.
  cv::gemm(onPlane, worldFromCamera, 1.0, cv::noArray(), 0.0, rays, cv::GEMM_2_T);
  return intersectRaysWithEllipsoid(rays, origin, pose.radii, pose.ellipsoidRotation);
}

cv::Mat projectEyePoints(const cv::Mat& eyePoints, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat angles = pose.rotation + camera.rotation;
  const cv::Mat translation = pose.translation + camera.centre;
  const cv::Mat uv = projectToImage(eyePoints, angles, translation, camera, camera.rows, camera.cols);
  // Only the first two columns of the projection are the pixel; the copy detaches it from uv.
  return uv.colRange(0, 2).clone();
}

cv::Mat maskPixels(const cv::Mat& mask) {
  std::vector<cv::Point> points;
  // The comparison yields an 8-bit mask, so values other than 0 and 255 are dropped too;
  // findNonZero lists points row by row.
  cv::findNonZero(mask == 255, points);
  cv::Mat pixels(static_cast<int>(points.size()), 2, CV_32F);
  for (int i = 0; i < pixels.rows; ++i) {
    pixels.at<float>(i, 0) = static_cast<float>(points[i].x);
    pixels.at<float>(i, 1) = static_cast<float>(points[i].y);
  }
  return pixels;
}

}  // namespace veldor::testing
