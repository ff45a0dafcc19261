#pragma once
// One lens per camera from many registered pairs of a data set: the two coefficients shared by every
// pair of the camera are fitted jointly with each pair's own pose and eye, robustly on the pixels of
// their correspondences, starting from each pair's registration. Estimated from one pair, the lens
// trades off against that pair's pose and eye (small overlaps most of all); shared by many pairs it is
// pinned down, and each pair can then be registered with a known lens.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "pose/pose_parameters.h"

#include <opencv2/core.hpp>

#include <limits>
#include <string>
#include <vector>

namespace veldor {

/// One registered pair as the calibration sees it: what a run of veldor leaves behind.
struct CalibrationPair {
  std::string name;    // names the pair in what the calibration reports
  std::string camera;  // the device that took the pair: pairs of one camera share a lens
  cv::Mat referencePixels;  // N x 2 CV_32F, the correspondences as observed in the reference image
  cv::Mat testPixels;       // N x 2 CV_32F, in the test image's own pixels, row i pairing with row i
  CameraModel referenceCamera;
  CameraModel testCamera;
  EyePose pose;  // the pair's registration: the start of its pose and eye
  PairLenses lens;  // the lenses it was registered with (one shared by both cameras, or one per camera)
  PoseBox box;   // absolute bounds of the pair's twelve values during the calibration
};

/// What decides the calibration.
struct CalibrationOptions {
  // A pair whose median symmetric reprojection error exceeds this (pixels) failed: at its own
  // registration it is left out before the fit. At the calibrated lens, a pair above it, or above 1.5 × its error at its own registration plus
  // a twentieth of it, does not agree with the others (another device): it is left out and the fit
  // repeated without it.
  double failedMedianError = 3.0;
};

/// A pair the calibration left out, with its median symmetric reprojection error (pixels) and why.
struct LeftOutPair {
  std::string name;
  double medianError = std::numeric_limits<double>::quiet_NaN();
  std::string reason;
};

/// The lens of one camera.
struct LensCalibration {
  std::string camera;
  Lens lens;
  // The standard deviation over the pairs used of their own lenses, each refitted robustly with its pose
  // from the calibrated solution: how far one pair's lens strays. The calibrated lens's own uncertainty
  // is about spread / √(pairs used). NaN with fewer than two pairs.
  Lens spread{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  std::vector<std::string> used;      // the pairs the lens was fitted to, in their given order
  std::vector<LeftOutPair> leftOut;   // the pairs left out, in their given order
  // Median over the pairs used of their median symmetric reprojection errors at the calibrated lens
  // and their own refitted poses (pixels).
  double medianError = std::numeric_limits<double>::quiet_NaN();
  bool solved = false;  // false: no pair was usable, or the joint fit gave no solution
};

/// Returns the lens shared by all `pairs` (taken as one camera, named by the first pair's camera):
/// pairs that failed are left out and named; the others are fitted jointly (Cauchy loss per pair at
/// 1.4826 × its median error, at least 0.5 px, re-estimated over up to three rounds; the lens held
/// one-to-one over every camera's field of view), from the coefficient-wise median of their own
/// lenses; pairs that do not agree with the fitted lens are left out and named, and the rest fitted
/// again (three fits at most).
LensCalibration calibrateLens(const std::vector<CalibrationPair>& pairs, const CalibrationOptions& options = {});

/// Returns calibrateLens of each camera's pairs, the cameras in the order of their first pair.
std::vector<LensCalibration> calibrateLensPerCamera(const std::vector<CalibrationPair>& pairs,
                                                    const CalibrationOptions& options = {});

}  // namespace veldor
