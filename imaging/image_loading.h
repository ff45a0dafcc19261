#pragma once
// Loading one image with its field-of-view mask, feature mask and vessel data.

#include "geometry/run_config.h"
#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <iostream>
#include <string>

namespace veldor {

/// Fills set for image number imageNumber from config's image folder: image and mask (and, unless
/// imageAndMaskOnly, the feature mask and, when correspondences are searched automatically, the vessel
/// skeleton and its bifurcation points). Prints the image banner to out (not for a light reference
/// load) and read errors; writes the derived masks to the output folder when intermediate output is on.
/// Throws InputError naming the file after an unreadable image or mask, a PNG or JPEG image or mask
/// that is cut short, or a mask whose size differs from its image.
void loadImageSet(ImageSet& set, int imageNumber, const RunConfig& config, bool isReference,
                  bool imageAndMaskOnly, std::ostream& out = std::cout);

/// Returns the image at path: 8-bit BGR when colour, else 8-bit single channel. When unreadable,
/// prints " --(!) Error reading " + path to out and returns an empty image.
cv::Mat readImage(const std::string& path, bool colour, std::ostream& out = std::cout);

/// Returns the default field-of-view mask (CV_8UC1, 0/255): the green channel (or the only one)
/// above 10, blurred 9 x 9 with sigma 2 and kept where above 200.
cv::Mat buildDefaultMask(const cv::Mat& image);

/// Returns the default feature mask (CV_8UC1, 0/255): mask with its outermost rows and columns
/// cleared, eroded by a 21 x 21 square (border replicated); zero within 11 pixels of every edge.
cv::Mat buildDefaultFeatureMask(const cv::Mat& mask);

/// Returns the path of image number n: folder + "/" + body + n + "." + extension.
std::string imagePath(const RunConfig& config, int imageNumber);

/// Returns the path of an external mask: folder + "/" + value when value's fourth-last character is
/// "." (one file for every image), otherwise folder + "/" + value + n + ".png".
std::string externalMaskPath(const std::string& folder, const std::string& value, int imageNumber);

}  // namespace veldor
