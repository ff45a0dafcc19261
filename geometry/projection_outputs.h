#pragma once
// Pictures and point lists of a solved registration: the eye surface is sampled, coloured from the
// case's image, traced from the case's camera and splatted into the reference image.

#include "geometry/camera_model.h"

#include <opencv2/core.hpp>

namespace veldor {

/// Per-sample colours (N x 1 CV_8UC3, BGR) and mask values (N x 1 CV_8U); 255 marks a visible sample.
struct SampledColours {
  cv::Mat colours;
  cv::Mat maskValues;
};

/// Returns the colour and mask byte at pixel ((int)x, (int)y) for every sample strictly inside the
/// image (x > 0, y > 0, x < cols, y < rows); other samples (and NaN ones) stay white with mask 0.
SampledColours sampleColours(const cv::Mat& pixels, const cv::Mat& image, const cv::Mat& mask);

/// Returns a camera.rows x camera.cols CV_8UC3 image: every visible sample spreads its colour over the
/// four pixels around it with weights 1/max(distance, 0.001); unreached pixels are black.
cv::Mat splatPoints(const cv::Mat& pixels, const cv::Mat& maskValues, const cv::Mat& colours,
                    const CameraModel& camera);

/// Writes the case's "Raytracing_" point list and "Projected_" image and point list into
/// case.outputFolder, as the case's output switches ask; writes nothing when all three are off.
/// Returns false when one of the files could not be written completely (it is named and removed).
bool writeProjectionOutputs(const RegistrationCase& registrationCase, const CameraModel& referenceCamera);

}  // namespace veldor
