#pragma once
// The eye model fitted directly to a handful of point pairs by plain least squares on the pixel error:
// the yardstick for how well a search that is given the same pairs does.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "kernel/pose_dimensions.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace veldor::tools {

/// A direct fit: the pose, the lens shared by both cameras and the root mean square of the symmetric
/// pixel residuals over the pairs (pixels).
struct DirectFit {
  EyePose pose;
  Lens lens;
  double rmsError = 0.0;
};

/// Returns the twelve pose values of the first result line in `path` (veldor's result-line format,
/// `index [tx, ty, tz] [rx, ry, rz] [A, B, C] [ex, ey, ez] score 0`). Throws InputError naming the file.
EyePose readResultLinePose(const std::string& path);

/// Half-widths of the box about each start when none is given: ±2 (translation), ±10° (rotation), ±3
/// (radii) and ±20° (ellipsoid rotation).
std::array<float, kPoseDimensions> defaultHalfWidths();

/// Returns the best plain least-squares fit of pose and lens (from `startLens`) to the pairs (N x 2 reference and test
/// pixels, as observed) from each start pose. Each fit stays within ± halfWidths of its own start, or,
/// with `boxAboutFirstStart`, of the first start (a later start outside that box begins on its wall).
DirectFit fitDirectly(const cv::Mat& referencePixels, const cv::Mat& testPixels, const CameraModel& referenceCamera,
                      const CameraModel& testCamera, const std::vector<EyePose>& starts, const Lens& startLens,
                      const std::array<float, kPoseDimensions>& halfWidths = defaultHalfWidths(),
                      bool boxAboutFirstStart = false);

/// Returns the N x 2 positions in the reference image of N x 2 observed test pixels under the fit (NaN
/// where a ray misses the eye).
cv::Mat mapTestPixels(const DirectFit& fit, const cv::Mat& testPixels, const CameraModel& referenceCamera,
                      const CameraModel& testCamera);

}  // namespace veldor::tools
