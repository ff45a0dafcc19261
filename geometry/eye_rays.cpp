/*
 * Maps between pixels and eye points for a camera standing at a pose. castPixelsToEye lifts pixels
 * to the image plane, moves them and the camera centre by the pose's inverse rigid transform, and
 * meets the eye with them. projectEyePoints adds the pose to the camera's own angles and centre
 * before projecting.
 */
#include "geometry/eye_rays.h"

#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"

namespace veldor {

cv::Mat castPixelsToEye(const cv::Mat& pixels, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat sensor = pixelsToSensor(pixels, camera.rows, camera.cols, camera.pixelSize, camera.principalShift);
  const cv::Mat onPlane = liftToImagePlane(sensor, camera.centre.at<float>(2) + camera.focalLength);
  // Points given in the reference placement's frame move to the posed camera: X = Rᵀ·(p + t).
  const cv::Mat worldFromCamera = invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
  const cv::Mat centre = (cv::Mat_<float>(4, 1) << camera.centre.at<float>(0), camera.centre.at<float>(1),
                          camera.centre.at<float>(2), 1.0f);
  const cv::Mat movedCentre = worldFromCamera * centre;
  const cv::Mat origin = movedCentre.rowRange(0, 3);
  cv::Mat rays;
  // GEMM_2_T forms onPlane·Mᵀ, so each homogeneous row becomes M·p: the same move that was applied
  // to the centre.
  cv::gemm(onPlane, worldFromCamera, 1.0, cv::noArray(), 0.0, rays, cv::GEMM_2_T);
  return intersectRaysWithEllipsoid(rays, origin, pose.radii, pose.ellipsoidRotation);
}

cv::Mat projectEyePoints(const cv::Mat& eyePoints, const CameraModel& camera, const EyePose& pose) {
  const cv::Mat angles = pose.rotation + camera.rotation;
  const cv::Mat translation = pose.translation + camera.centre;
  const cv::Mat uv = projectToImage(eyePoints, angles, translation, camera, camera.rows, camera.cols);
  // Drops the third column, which projectHomogeneous always sets to 1.
  return uv.colRange(0, 2).clone();
}

}  // namespace veldor
