#pragma once
// The correspondences of a test image as the two cameras observed them, and their undistortion when the
// cameras' lenses are known.

#include "geometry/camera_model.h"
#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// Reference pixels in the reference image and test pixels in the test image's own frame, N x 2 CV_32F
/// each, row i pairing with row i.
struct ObservedCorrespondences {
  cv::Mat referencePixels;
  cv::Mat testPixels;
};

/// Returns the observed pixels of the sets' correspondences: the reference set's pixel points and the
/// test set's carried back from the reference camera's frame into the test camera's.
ObservedCorrespondences observedCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                                const CameraModel& referenceCamera, const CameraModel& testCamera);

/// Writes the observed correspondences to `path` as a point-pair file, one "x_ref y_ref x_test y_test" line
/// each (pixels of each image as observed). Returns false when the file cannot be written whole (it is
/// named and counted, see output_file.h).
bool writeObservedCorrespondences(const ObservedCorrespondences& observed, const std::string& path);

/// Replaces the pixel and sensor points of both sets by those of the undistorted observations (each
/// camera's lens of `lens` in its own frame), the test points again in the reference camera's frame:
/// the search then works on pinhole points.
void undistortCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const ObservedCorrespondences& observed,
                              const CameraModel& referenceCamera, const CameraModel& testCamera,
                              const PairLenses& lens);

}  // namespace veldor
