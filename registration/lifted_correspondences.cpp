/*
 * Moves correspondence pixels between camera frames: observedCorrespondences recovers the pixels
 * each camera actually saw, and undistortCorrespondences takes that result, removes the lenses and
 * lifts the points again.
 */
#include "registration/lifted_correspondences.h"

#include "geometry/camera_frames.h"
#include "geometry/projection.h"

namespace veldor {

Correspondences observedCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                        const CameraModel& referenceCamera, const CameraModel& testCamera) {
  Correspondences observed;
  // If either set is empty, both sides get 0x2 float matrices, which undistortCorrespondences then
  // skips.
  if (referenceSet.pixelPoints.empty() || testSet.pixelPoints.empty()) {
    observed.referencePixels = cv::Mat(0, 2, CV_32F);
    observed.testPixels = cv::Mat(0, 2, CV_32F);
    return observed;
  }
  // Only columns 0 and 1 are kept, and they are cloned rather than shared with the sets.
  observed.referencePixels = referenceSet.pixelPoints.colRange(0, 2).clone();
  observed.testPixels = reimagePixels(testSet.pixelPoints.colRange(0, 2).clone(), referenceCamera, testCamera);
  return observed;
}

void undistortCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const Correspondences& observed,
                              const CameraModel& referenceCamera, const CameraModel& testCamera,
                              const PairLenses& lens) {
  if (observed.referencePixels.empty()) return;
  referenceSet.pixelPoints = undistortPixels(observed.referencePixels, lens.reference, distortionFrame(referenceCamera));
  const cv::Mat testPinhole = undistortPixels(observed.testPixels, lens.test, distortionFrame(testCamera));
  // Each lens is removed in its own camera's frame first, and only then are the test points
  // carried into the reference frame. That is why both sets' sensor points below use
  // referenceCamera.
  testSet.pixelPoints = reimagePixels(testPinhole, testCamera, referenceCamera);
  const int rows = referenceCamera.rows, cols = referenceCamera.cols;
  referenceSet.sensorPoints = pixelsOnImagePlane(referenceSet.pixelPoints, referenceCamera, rows, cols);
  testSet.sensorPoints = pixelsOnImagePlane(testSet.pixelPoints, referenceCamera, rows, cols);
}

}  // namespace veldor
