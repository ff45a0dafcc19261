#pragma once
// Rays of a camera's pixels onto the eye and eye points back into a camera, exactly as veldor models
// them (geometry/eye_rays), and the circular field of view of a generated image: what synthetic
// registrations with a known answer are built from.

#include "geometry/eye_rays.h"

#include <opencv2/core.hpp>

namespace veldor::testing {

/// Returns the circular field-of-view mask of a size x size image: 255 within size/2 - 2 pixels of the
/// disc's centre, the image centre (size/2, size/2) moved by `shift` pixels, 0 elsewhere (a shifted disc
/// is cut where it leaves the image).
cv::Mat circularFieldOfViewMask(int size, cv::Point2d shift = {});

/// Returns the radius (pixels) of circularFieldOfViewMask(size).
double fieldOfViewRadius(int size);

using veldor::castPixelsToEye;
using veldor::projectEyePoints;

/// Returns the N x 2 CV_32F pixel list (x, y) of every mask pixel equal to 255, row by row.
cv::Mat maskPixels(const cv::Mat& mask);

}  // namespace veldor::testing
