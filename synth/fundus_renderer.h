#pragma once
// Imaging the synthetic retina: every field-of-view pixel of a camera is cast onto the eye through
// veldor's own camera model and shaded by the retina at the point it hits, then the camera's
// vignetting, sensor noise and optical blur are applied.

#include "synth/retina_texture.h"
#include "synth/synth_cameras.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor::tools {

/// The retina shared by all images of a data set.
struct SyntheticRetina {
  RetinaLayout layout;
  VesselTexture vessels;
  ChoroidPattern choroid{1};
};

/// Returns the bilinear sample (0..1) of an 8-bit texture at texel (x, y); 0 outside or for NaN.
float sampleCoverage(const cv::Mat& texture, float x, float y);

/// Returns the retina window (radians) seen by a camera at `pose`, from a coarse grid of its field of
/// view, widened by `margin`; an empty rectangle when no ray hits the eye.
cv::Rect2d visibleRetinaWindow(const CameraModel& camera, const EyePose& pose, const cv::Mat& mask,
                               double margin);

/// Returns the texel density (texels per radian of retina) that keeps vessels sharp for a camera:
/// 1.5 times the camera's pixels per radian at the posterior pole of the nominal eye.
double textureDensity(const CameraModel& camera);

/// Returns the CV_8UC3 BGR image of `retina` taken by `camera` at `pose` (zero pose = reference),
/// black outside `mask`. Noise of `noiseSigma` grey levels is drawn from `noiseSeed`.
cv::Mat renderFundusImage(const SyntheticRetina& retina, const CameraModel& camera, const EyePose& pose,
                          const cv::Mat& mask, double noiseSigma, std::uint64_t noiseSeed);

}  // namespace veldor::tools
