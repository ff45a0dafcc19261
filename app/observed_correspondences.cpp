#include "app/observed_correspondences.h"

#include "geometry/camera_frames.h"
#include "geometry/lens_distortion.h"
#include "geometry/projection.h"

namespace veldor {

namespace {

// The N x 4 points on the reference camera's image plane of N x >=2 pixels of its frame.
cv::Mat liftInReferenceCamera(const cv::Mat& pixels, const ImageSet& referenceSet, const CameraModel& camera) {
  return liftToImagePlane(pixelsToSensor(pixels, referenceSet.image.rows, referenceSet.image.cols, camera.pixelSize),
                          camera.centre.at<float>(2) + camera.focalLength);
}

}  // namespace

ObservedCorrespondences observedCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                                const CameraModel& referenceCamera, const CameraModel& testCamera) {
  ObservedCorrespondences observed;
  if (referenceSet.pixelPoints.empty() || testSet.pixelPoints.empty()) {
    observed.referencePixels = cv::Mat(0, 2, CV_32F);
    observed.testPixels = cv::Mat(0, 2, CV_32F);
    return observed;
  }
  observed.referencePixels = referenceSet.pixelPoints.colRange(0, 2).clone();
  observed.testPixels = reimagePixels(testSet.pixelPoints.colRange(0, 2).clone(), referenceCamera, testCamera);
  return observed;
}

void undistortCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const ObservedCorrespondences& observed,
                              const CameraModel& referenceCamera, const CameraModel& testCamera, double k1) {
  if (observed.referencePixels.empty()) return;
  referenceSet.pixelPoints = undistortPixels(observed.referencePixels, k1,
                                             distortionFrame(referenceCamera.rows, referenceCamera.cols));
  const cv::Mat testPinhole = undistortPixels(observed.testPixels, k1, distortionFrame(testCamera.rows, testCamera.cols));
  testSet.pixelPoints = reimagePixels(testPinhole, testCamera, referenceCamera);
  referenceSet.sensorPoints = liftInReferenceCamera(referenceSet.pixelPoints, referenceSet, referenceCamera);
  testSet.sensorPoints = liftInReferenceCamera(testSet.pixelPoints, referenceSet, referenceCamera);
}

}  // namespace veldor
