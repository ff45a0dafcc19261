#pragma once
// The field-of-view disc of a fundus image: a circle fitted to the rim of its mask, robust to the
// notch many cameras cut into the disc and to the straight edges where the image cuts the disc off.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

#include <string>

namespace veldor {

/// A field-of-view disc in image pixels.
struct FieldOfViewDisc {
  cv::Point2d centre;
  double radius = 0.0;
  int rimPixels = 0;   // rim pixels within a pixel and a half of the fitted circle
  bool found = false;  // false: the mask has too little round rim to fit a circle to
};

/// Returns the circle of the CV_8UC1 mask's field of view (pixels equal to 255): rim pixels are mask
/// pixels with a neighbour inside the image outside the mask, so the image's own border is no rim; a
/// consensus of three-pixel circles picks the round rim (a notch and straight cut edges lie off it), and
/// a least-squares fit of the distances of the rim pixels near it gives the centre and radius. The
/// draws are seeded: the same mask gives the same disc.
FieldOfViewDisc fitFieldOfViewDisc(const cv::Mat& mask);

/// Returns buildCameraModel's camera of the image, with its principal point at the centre of the mask's
/// field-of-view disc where one is found (see placePrincipalPoint), else at the image centre; where the
/// image cuts the disc off in both directions, so that the mask's extent falls short of the fitted
/// diameter by more than a pixel, the field of view spans the diameter. The disc goes to `disc` when
/// given.
CameraModel buildDiscCentredCamera(float fovDegrees, float lensToCorneaDistance, float pixelSize,
                                   const cv::Mat& image, const cv::Mat& mask, const std::string& imageName = "",
                                   FieldOfViewDisc* disc = nullptr);

}  // namespace veldor
