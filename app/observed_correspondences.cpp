/*
 * Extracts a pair's correspondences as each camera saw them, writes them as point pairs and swaps
 * in undistorted pinhole points. The test set's pixel points lie in the reference camera's frame,
 * so they are carried into the test camera's frame to be observed, and carried back once their
 * lens is removed.
 */
#include "app/observed_correspondences.h"

#include "geometry/camera_frames.h"
#include "geometry/lens_distortion.h"
#include "geometry/point_files.h"
#include "geometry/projection.h"

namespace veldor {

ObservedCorrespondences observedCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                                const CameraModel& referenceCamera, const CameraModel& testCamera) {
  ObservedCorrespondences observed;
  // With either set empty, both results are 0 x 2 CV_32F, so the writer's loop runs zero times and
  // undistortCorrespondences returns at once.
  if (referenceSet.pixelPoints.empty() || testSet.pixelPoints.empty()) {
    observed.referencePixels = cv::Mat(0, 2, CV_32F);
    observed.testPixels = cv::Mat(0, 2, CV_32F);
    return observed;
  }
  // Only x and y are kept, cloned out of the set's matrix so that later changes to the set do not
  // reach them.
  observed.referencePixels = referenceSet.pixelPoints.colRange(0, 2).clone();
  observed.testPixels = reimagePixels(testSet.pixelPoints.colRange(0, 2).clone(), referenceCamera, testCamera);
  return observed;
}

bool writeObservedCorrespondences(const ObservedCorrespondences& observed, const std::string& path) {
  std::vector<cv::Point2f> reference, test;
  // The reference rows drive the loop, so testPixels must have at least as many rows.
  for (int i = 0; i < observed.referencePixels.rows; ++i) {
    reference.emplace_back(observed.referencePixels.at<float>(i, 0), observed.referencePixels.at<float>(i, 1));
    test.emplace_back(observed.testPixels.at<float>(i, 0), observed.testPixels.at<float>(i, 1));
  }
  return writePointPairs(reference, test, path);
}

void undistortCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const ObservedCorrespondences& observed,
                              const CameraModel& referenceCamera, const CameraModel& testCamera,
                              const PairLenses& lens) {
  if (observed.referencePixels.empty()) return;
  referenceSet.pixelPoints = undistortPixels(observed.referencePixels, lens.reference, distortionFrame(referenceCamera));
  const cv::Mat testPinhole = undistortPixels(observed.testPixels, lens.test, distortionFrame(testCamera));
  // Each lens is removed in its own camera's frame before the test points go back into the
  // reference frame.
  testSet.pixelPoints = reimagePixels(testPinhole, testCamera, referenceCamera);
  const int rows = referenceSet.image.rows, cols = referenceSet.image.cols;
  referenceSet.sensorPoints = pixelsOnImagePlane(referenceSet.pixelPoints, referenceCamera, rows, cols);
  // The test points now lie in the reference frame, so the reference camera and image size serve
  // both sets.
  testSet.sensorPoints = pixelsOnImagePlane(testSet.pixelPoints, referenceCamera, rows, cols);
}

}  // namespace veldor
