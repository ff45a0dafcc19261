#pragma once
// The correspondences of a test image as the search works on them: lifted into the reference camera's
// frame, carried back into the frames the cameras observed them in, and lifted again without the
// cameras' lenses once they are known.

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "geometry/lens_distortion.h"
#include "imaging/image_set.h"

namespace veldor {

/// Returns the observed pixels of the sets' correspondences: the reference set's pixel points and the
/// test set's carried back from the reference camera's frame into the test camera's.
Correspondences observedCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet,
                                        const CameraModel& referenceCamera, const CameraModel& testCamera);

/// Replaces the pixel and sensor points of both sets by those of the undistorted observations (each
/// camera's lens of `lens` in its own frame), the test points again in the reference camera's frame:
/// the search then works on pinhole points.
void undistortCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const Correspondences& observed,
                              const CameraModel& referenceCamera, const CameraModel& testCamera,
                              const PairLenses& lens);

}  // namespace veldor
