#pragma once
// Two images of one frame laid over each other, to judge by eye how well they agree: a checkerboard
// taking squares alternately from each, and a colour blend showing one in green and the other in
// magenta. Pixels the second image does not cover are hatched grey, never filled from the first.

#include <opencv2/core.hpp>

namespace veldor {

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

/// Draws colourBlend(reference, registered, covered) over `registered` itself (BGR, of the reference's
/// size): for a caller that no longer needs the registered image, a full-size plane less.
void blendOverRegistered(const cv::Mat& reference, cv::Mat& registered, const cv::Mat& covered = {});

/// Returns the pixels `registered` covers (not 0): `covered` itself when it is given (0 or 255 per
/// pixel), else where the registered image is not black.
cv::Mat coverageOf(const cv::Mat& registered, const cv::Mat& covered);

/// Returns the width (pixels) of a period of the grey stripes that mark uncovered pixels in a picture
/// `width` pixels wide: about 1/90 of it.
int hatchPeriod(int width);

/// Returns the colour of the hatching at pixel (x, y): diagonal stripes of two greys.
cv::Vec3b hatchColour(int x, int y, int period);

}  // namespace veldor
