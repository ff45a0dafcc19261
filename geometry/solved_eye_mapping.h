#pragma once
// The reference-to-test mapping of a solved eye: every reference pixel is cast from the reference
// camera onto the solved ellipsoid and projected into the test camera at the solved pose, through the
// lens distortion when the run estimated one. Dense at any angleStep, unlike the splatted Projected_
// image: what draws the test image in the reference frame.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"

#include <opencv2/core.hpp>

#include <utility>

namespace veldor {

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

  /// The same maps written into `mapX` and `mapY`, which are reallocated only when their size or type
  /// differs: a caller mapping band after band reuses their memory.
  void band(int top, int bottom, const cv::Mat& referenceMask, cv::Mat& mapX, cv::Mat& mapY) const;

 private:
  int m_step;
  cv::Mat m_x, m_y;  // the samples; NaN where the ray missed
};

}  // namespace veldor
