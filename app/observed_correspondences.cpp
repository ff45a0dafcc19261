#include "app/observed_correspondences.h"

#include "geometry/camera_frames.h"
#include "geometry/lens_distortion.h"
#include "geometry/projection.h"

namespace veldor {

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
  const int rows = referenceSet.image.rows, cols = referenceSet.image.cols;
  referenceSet.sensorPoints = pixelsOnImagePlane(referenceSet.pixelPoints, referenceCamera, rows, cols);
  testSet.sensorPoints = pixelsOnImagePlane(testSet.pixelPoints, referenceCamera, rows, cols);
}

}  // namespace veldor
