/*
 * Carries pixels of one image through an eye ellipsoid and into a camera's image. Both functions
 * lift pixels to the image plane at the camera centre's depth plus the focal length, meet the
 * ellipsoid from the camera centre, and project the eye points. mapPointsThroughEye first moves a
 * test camera to its pose and afterwards applies the case's lens distortion.
 * transferPointsBetweenCameras uses the unrotated eye and leaves its pixels undistorted.
 */
#include "geometry/point_transfer.h"

#include "geometry/lens_distortion.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "geometry/vector3.h"

namespace veldor {

cv::Mat mapPointsThroughEye(const RegistrationCase& registrationCase, const cv::Mat& pixels, bool isTest,
                            cv::Mat& eyePoints) {
  const CameraModel& camera = registrationCase.camera;
  const cv::Mat& image = registrationCase.image;
  const EyePose& pose = registrationCase.pose;
  const cv::Vec3f centre = readVector3(camera.centre);

  // The image's own size, not camera.rows and camera.cols, sets the principal point here.
  cv::Mat imagePlanePoints = liftToImagePlane(pixelsToSensor(pixels, image.rows, image.cols, camera.pixelSize, camera.principalShift),
                                              centre[2] + camera.focalLength);
  cv::Mat origin = (cv::Mat_<float>(4, 1) << centre[0], centre[1], centre[2], 1.0f);
  if (isTest) {
    // The points belong to the posed camera: carry its reference placement into the world.
    const cv::Mat worldFromTest =
        invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
    origin = worldFromTest * origin;
    // The origin and the plane points take the same move, the inverse of the pose's rigid
    // transform, so the rays keep their shape relative to the camera.
    imagePlanePoints = transformRows(imagePlanePoints, worldFromTest);
  }
  eyePoints = intersectRaysWithEllipsoid(imagePlanePoints, origin, pose.radii, pose.ellipsoidRotation);
  // Observed pixels come back distorted by the lens, as the camera would have seen them.
  cv::Mat pixelsInReference =
      distortPixels(projectToImage(eyePoints, camera.rotation, camera.centre, camera, image.rows, image.cols),
                    registrationCase.lensDistortion, distortionFrame(camera));
  return pixelsInReference;
}

cv::Mat transferPointsBetweenCameras(const CameraModel& camera, const cv::Mat& pixels, const CameraModel& sourceCamera,
                                     const cv::Mat& eyeRadii) {
  const cv::Vec3f sourceCentre = readVector3(sourceCamera.centre);
  const cv::Mat imagePlanePoints =
      liftToImagePlane(pixelsToSensor(pixels, sourceCamera.rows, sourceCamera.cols, sourceCamera.pixelSize, sourceCamera.principalShift),
                       sourceCentre[2] + sourceCamera.focalLength);
  const cv::Mat eyePoints =
      intersectRaysWithEllipsoid(imagePlanePoints, sourceCamera.centre, eyeRadii, cv::Mat::zeros(1, 3, CV_32F));
  // Projected with the target camera's own size; no lens distortion is applied on this path.
  return projectToImage(eyePoints, camera.rotation, camera.centre, camera, camera.rows, camera.cols);
}

}  // namespace veldor
