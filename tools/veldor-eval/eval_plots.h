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
/// In the registered image's squares, pixels it does not cover (`covered` 0, else 255; when `covered`
/// is empty, its black pixels) are hatched grey, never filled from the reference, so that a wrong or
/// small overlap cannot hide.
cv::Mat checkerboard(const cv::Mat& reference, const cv::Mat& registered, int tile, const cv::Mat& covered = {});

/// Returns the colour blend of the two images: the reference's brightness in green, the registered
/// image's in magenta (red and blue). Where they agree the result is grey; misplaced structures show
/// as green and magenta fringes. Pixels the registered image does not cover (as for checkerboard)
/// are hatched grey.
cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered = {});

/// Returns the pixels `registered` covers (not 0): `covered` itself when it is given (0 or 255 per
/// pixel), else where the registered image is not black.
cv::Mat coverageOf(const cv::Mat& registered, const cv::Mat& covered);

/// Returns the width (pixels) of a period of the grey stripes that mark uncovered pixels in a picture
/// `width` pixels wide: about 1/90 of it.
int hatchPeriod(int width);

/// Returns the colour of the hatching at pixel (x, y): diagonal stripes of two greys.
cv::Vec3b hatchColour(int x, int y, int period);

}  // namespace veldor::tools
