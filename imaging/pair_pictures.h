#pragma once
// The pictures by which a registered pair is checked by eye, drawn from the registration's solved
// mapping (its pose and lens), never from a splatted registered image: the test image drawn densely in
// the reference frame, a checkerboard of the two and a colour blend with the control points and their
// errors. Pixels the test image does not cover are hatched grey, never filled from the reference, so
// that a misaligned or small overlap shows. veldor draws them for its outputs and veldor-eval for its
// plots, so that both show the same pictures.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "geometry/solved_eye_mapping.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// Width of the pictures' thumbnails, pixels: wide enough to judge vessels.
constexpr int kThumbnailWidth = 768;

/// Reference pixels between the samples of the solved mapping that the pictures are drawn through.
constexpr int kPictureMappingStep = 8;

/// Control-point error vectors are drawn this many times longer than they are.
constexpr double kControlPointErrorScale = 10.0;

/// One registered pair: the images with their field-of-view masks (0/255), the cameras and the solved
/// pose and lens, and the control points (true reference points and the test points mapped by the
/// registration, pairwise; both empty when there are none).
struct PairPictureInputs {
  cv::Mat reference;      // BGR (or grey)
  cv::Mat referenceMask;
  cv::Mat test;           // BGR (or grey)
  cv::Mat testMask;
  CameraModel referenceCamera;
  CameraModel testCamera;
  EyePose pose;
  PairLenses lens;        // the cameras' lenses behind the pose; no distortion by default
  std::vector<cv::Point2d> truth;
  std::vector<cv::Point2d> mapped;
};

/// The test image drawn in the reference frame.
struct RegisteredView {
  cv::Mat image;    // as the test image (BGR or grey), of the reference's size; black where not covered
  cv::Mat covered;  // 255 where a test pixel inside the test mask shows the reference pixel, and outside
                    // the reference's field of view (nothing to compare there); 0 elsewhere
};

/// The two pictures of a pair, of the reference's size, BGR.
struct PairPictures {
  cv::Mat checkerboard;  // squares of 1/8 of the width alternately from the reference and the test image
  cv::Mat blend;         // reference green, test image magenta, with the control points and their errors
};

/// Returns the pictures of the pair. The blend shows each control point's true position as a circle
/// and its error as a line to the mapped position, kControlPointErrorScale times longer (a cross where
/// the mapped point is missing), with a legend saying so.
PairPictures drawPairPictures(const PairPictureInputs& inputs);

/// Returns the test image drawn in the reference frame through `mapping`, bilinearly, a band of rows at
/// a time on every core.
RegisteredView registerTestImage(const cv::Mat& test, const cv::Mat& testMask, const cv::Mat& referenceMask,
                                 const SampledEyeMapping& mapping);

/// Returns `picture` shrunk to kThumbnailWidth pixels wide (area averaging); itself when it is not wider.
cv::Mat thumbnailOf(const cv::Mat& picture);

}  // namespace veldor
