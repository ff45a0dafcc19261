#pragma once
// The pictures by which a pair is checked by eye, drawn from the registration's solved mapping (its
// kept result line and lens), never from a splatted registered image: a checkerboard of the
// reference and the registered test image, and a colour blend of the two with the control points
// and their errors, each full size and as a thumbnail for the report. Pixels the test image does not
// cover are hatched grey, never filled from the reference, so a misaligned or small overlap shows.

#include "app/run_config.h"
#include "geometry/eye_pose.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace veldor::batch {

/// Width of the report's thumbnails, pixels: wide enough to judge vessels.
constexpr int kThumbnailWidth = 768;

/// The reference image of a task with its field-of-view mask, read once for all its pairs.
struct ReferenceView {
  cv::Mat image;  // BGR
  cv::Mat mask;   // 0/255
};

/// Returns the reference image at `path` with its mask: the file at `maskPath`, or the one veldor
/// finds in the image when `maskPath` is "". Empty images when either cannot be read.
ReferenceView readReferenceView(const std::string& path, const std::string& maskPath);

/// One registered pair: the run's settings, the images, the solved pose and lens, and the control
/// points (true reference points and the test points mapped by the run, pairwise; both empty
/// without truth).
struct PairPictureInputs {
  RunConfig settings;           // the run's configuration (fields of view, lens distance)
  std::string testPath;
  std::string testMaskPath;     // "" for the mask veldor finds in the image
  EyePose pose;
  std::vector<double> lens;     // the distortion line: k1 k2 [test-k1 test-k2]; empty for none
  std::vector<cv::Point2d> truth;
  std::vector<cv::Point2d> mapped;
};

/// Writes checkerboard.jpg and blend.jpg into `folder` (created), each with a _thumb.jpg of
/// kThumbnailWidth pixels. Returns "" when drawn, else why not (an image or mask that cannot be read).
std::string writePairPictures(const std::string& folder, const ReferenceView& reference,
                              const PairPictureInputs& inputs);

}  // namespace veldor::batch
