#pragma once
// What a solved registration shows: the eye surface is sampled, coloured from the case's image,
// traced from the case's camera and splatted into the reference image.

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

/// The eye surface of a registration as its camera sees it.
struct ProjectedEye {
  SampledColours sampled;     // per sample of the hemisphere: its colour and mask value in the case's image
  cv::Mat retina;             // N x 4 eye points: where each visible sample's line of sight meets the retina
  cv::Mat pixelsInReference;  // N x 2 pixels of `retina` in the reference camera, observed through the lens
};

/// Returns the case's eye surface sampled every `angleStep` degrees, coloured from case.image seen by
/// case.camera at case.pose, traced to the retina and, when `intoReference`, projected into
/// `referenceCamera` (distorted with case.referenceLensDistortion); pixelsInReference stays empty otherwise.
/// The case's image is sampled through case.lensDistortion, the lens of case.camera.
ProjectedEye projectEye(const RegistrationCase& registrationCase, const CameraModel& referenceCamera, float angleStep,
                        bool intoReference);

}  // namespace veldor
