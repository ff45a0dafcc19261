#pragma once
// The test image drawn in the reference image's frame through a run's solved eye: every reference
// pixel is cast from the reference camera onto the solved ellipsoid, projected into the test camera
// at the solved pose and the test image sampled there. Dense at any angleStep, unlike the splatted
// Projected_ image, and through the run's lens distortion when it estimated one.

#include "geometry/camera_model.h"
#include "geometry/lens_distortion.h"
#include "tools/veldor-synth/eye_rays.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor::tools {

/// Returns two CV_32F maps (x, then y) of the size of `referenceMask`: for each reference pixel of
/// the mask, the test pixel that shows the same eye point under `pose` (reference pixel undistorted by
/// the reference camera's lens of `lens` and test pixel distorted by the test camera's); -1 elsewhere and where
/// the ray misses the eye.
std::pair<cv::Mat, cv::Mat> referenceToTestMaps(const cv::Mat& referenceMask, const CameraModel& referenceCamera,
                                               const CameraModel& testCamera, const EyePose& pose,
                                               const PairLenses& lens);

/// The reference-to-test mapping of a solved eye sampled every `step` reference pixels, from which the
/// maps of any band of rows are interpolated bilinearly: the mapping is smooth, so a step of a few
/// pixels draws the same picture as casting every pixel, at a fraction of the cost and memory.
class SampledEyeMapping {
 public:
  /// Casts the reference pixels (0, 0), (step, 0), ... up to the image's last row and column (through
  /// the cameras' `lens`) as referenceToTestMaps does, for the whole image.
  SampledEyeMapping(cv::Size referenceSize, const CameraModel& referenceCamera, const CameraModel& testCamera,
                    const EyePose& pose, const PairLenses& lens, int step);

  /// Returns the maps (x, then y; CV_32F) of rows [top, bottom): the interpolated test pixel of every
  /// reference pixel of `referenceMask` (the whole image's mask) whose four surrounding samples all
  /// reach the eye; -1 elsewhere.
  std::pair<cv::Mat, cv::Mat> band(int top, int bottom, const cv::Mat& referenceMask) const;

 private:
  int m_step;
  cv::Mat m_x, m_y;  // the samples; NaN where the ray missed
};

/// Returns the test image (BGR) drawn in the reference frame through the solved eye: sampled bilinearly
/// at referenceToTestMaps, black where no test pixel inside `testMask` shows the reference pixel.
cv::Mat registeredTestImage(const cv::Mat& testImage, const cv::Mat& testMask, const cv::Mat& referenceMask,
                            const CameraModel& referenceCamera, const CameraModel& testCamera,
                            const EyePose& pose, const PairLenses& lens);

}  // namespace veldor::tools
