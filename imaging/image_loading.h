#pragma once
// Loading one image with its field-of-view mask, feature mask and vessel data.

#include "imaging/image_set.h"

#include <opencv2/core.hpp>

#include <iostream>
#include <string>

namespace veldor {

/// The files of one image: what a load reads and where it leaves the masks it derives.
struct ImageFiles {
  std::string image;
  std::string mask;              // the field-of-view mask; empty: derived from the image
  std::string featureMask;       // the feature mask; empty: derived from the mask
};

/// Fills set as image number imageNumber from `files`: image and mask (and, unless imageAndMaskOnly,
/// the feature mask and, when `findVessels`, the vessel skeleton and its bifurcation points). Prints
/// the image banner to out (not for a light reference load) and read errors. Throws InputError naming the file after an unreadable image or mask, a PNG or
/// JPEG image or mask that is cut short, or a mask whose size differs from its image.
void loadImageSet(ImageSet& set, int imageNumber, const ImageFiles& files, bool findVessels, bool isReference,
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

}  // namespace veldor
