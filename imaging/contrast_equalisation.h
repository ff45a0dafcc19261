#pragma once
// Contrast-limited adaptive histogram equalisation of one channel of an 8-bit image, with the
// arithmetic of the library's CLAHE, read straight from the image and shared out among the threads.

#include <opencv2/core.hpp>

namespace veldor {

/// Returns channel `channel` of `image` (CV_8U, any number of channels) equalised as the library's
/// CLAHE with clip limit `clipLimit` and `tiles` tiles does it, pixel for pixel: one lookup table per
/// tile from its clipped histogram, blended bilinearly between the four nearest tiles. CV_8UC1, the
/// image's size. Images whose size is not a multiple of the tile grid are handed to the library.
cv::Mat equaliseContrast(const cv::Mat& image, int channel, double clipLimit, cv::Size tiles);

}  // namespace veldor
