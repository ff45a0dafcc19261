#pragma once
// Pictures of a registration: the success-rate curve, and per pair a checkerboard and a colour blend
// of the registered test image over the reference image.

#include "tools/veldor-eval/control_point_errors.h"
#include "tools/veldor-eval/eval_report.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace veldor::tools {

/// Returns a 640 x 480 BGR chart of the success rate (0..1) against the threshold (1..25 px), with
/// the AUC in the title.
cv::Mat successCurvePlot(const std::vector<double>& curve);

/// Returns `image` as a BGR image of `size` (grey images are expanded, other sizes resized).
cv::Mat asColour(const cv::Mat& image, cv::Size size);

/// Returns the checkerboard of the two images: squares of `tile` pixels taken alternately from the
/// reference (top-left square) and the registered image, so edges run on across squares when they agree.
cv::Mat checkerboard(const cv::Mat& reference, const cv::Mat& registered, int tile);

/// Returns the colour blend of the two images: the reference's brightness in green, the registered
/// image's in magenta (red and blue). Where they agree the result is grey; misplaced structures show
/// as green and magenta fringes.
cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered);

}  // namespace veldor::tools
