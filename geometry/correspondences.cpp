/*
 * Lifts pixel pairs into the reference camera: test pixels are carried through the initial eye
 * into reference pixels, then both sets go onto the reference camera's image plane.
 */
#include "geometry/correspondences.h"

#include "geometry/point_transfer.h"
#include "geometry/projection.h"

namespace veldor {

LiftedCorrespondences liftCorrespondences(const Correspondences& pairs, const CameraModel& referenceCamera,
                                          const CameraModel& testCamera, const cv::Mat& initialEyeRadii) {
  LiftedCorrespondences lifted;
  lifted.referencePixels = pairs.referencePixels;
  lifted.testPixels = transferPointsBetweenCameras(referenceCamera, pairs.testPixels, testCamera, initialEyeRadii);
  lifted.referenceSensorPoints =
      pixelsOnImagePlane(lifted.referencePixels, referenceCamera, referenceCamera.rows, referenceCamera.cols);
  // The carried test pixels are now reference-camera pixels, so the reference camera's size and
  // shift apply to them as well.
  lifted.testSensorPoints =
      pixelsOnImagePlane(lifted.testPixels, referenceCamera, referenceCamera.rows, referenceCamera.cols);
  return lifted;
}

}  // namespace veldor
