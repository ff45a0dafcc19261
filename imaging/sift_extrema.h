#pragma once
// Keypoints of one band of an octave: extrema of the difference of Gaussians over 3 x 3 x 3
// neighbourhoods, refined to sub-pixel position and scale, kept by contrast and edge tests, given one
// keypoint per dominant gradient orientation and, when asked, described.

#include "imaging/sift_descriptor.h"
#include "imaging/sift_level_rows.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor {

/// The parameters of scale-space keypoint detection.
struct SiftSettings {
  int octaveLayers = 3;
  float contrastThreshold = 0.013f;
  float edgeThreshold = 10.0f;
  float sigma = 1.6f;
};

/// The levels of one octave available to a band: Gaussians 0 .. layers + 2 (each holding some rows of
/// the octave) and, within `differenceWindow`, their differences 0 .. layers + 1, computed from the
/// Gaussians where they are read rather than stored.
struct OctaveBand {
  std::vector<LevelRows> gaussians;
  LevelRows differenceWindow;  // the rows and columns every difference is available at (no data)
  /// Returns difference `level` (Gaussian level + 1 minus Gaussian level) at row y, column x.
  float difference(int level, int y, int x) const { return gaussians[level + 1].at(y, x) - gaussians[level].at(y, x); }
  int octave = 0;       // 0 for the pyramid's first octave
  int firstOctave = 0;  // -1 when the pyramid starts on the upsampled image
};

/// A candidate extremum (column, row and layer in its octave) and the refinement step it is at.
struct SiftCandidate {
  int column = 0;
  int row = 0;
  int layer = 0;
  int step = 0;
};

/// Where a band's keypoints go.
struct BandKeypoints {
  std::vector<cv::KeyPoint> keypoints;  // in the first octave's frame, octave as detected (before the
                                        // first-octave shift), in detection order
  std::vector<float> descriptors;       // 128 per keypoint when describing
  std::vector<SiftCandidate> escaped;   // candidates that left the band's window, where they stopped
};

/// Per-thread working memory of band scanning.
struct ScanScratch {
  GradientScratch gradients;
  std::vector<unsigned char> flags;  // extrema of one row, a bit per column
  std::vector<float> ranges;         // 3 x 3 maxima and minima of one row of every difference
  std::vector<float> differences;    // three consecutive rows of every difference
};

/// What to do with each keypoint found.
struct KeypointFilter {
  const cv::Mat* mask = nullptr;  // CV_8UC1 of the input image; keypoints at zero pixels are dropped
  bool describe = true;
};

/// Columns [left, right) of one row.
struct ColumnSpan {
  int left = 0;
  int right = 0;
};

/// Appends the extrema of the differences 1 .. layers within `area` of the band's octave (the
/// differences must be final one pixel around it), by row, then layer, then column; only within
/// spans[r] in row r when `spans` (one per octave row) is given.
void findExtrema(const OctaveBand& band, cv::Rect area, const SiftSettings& settings, const ColumnSpan* spans,
                 std::vector<SiftCandidate>& found, ScanScratch& scratch);

/// Refines one candidate extremum from the refinement step it is at and appends its keypoints (one per
/// dominant orientation) with their descriptors; returns false when it needs pixels the band does not
/// hold: nothing is appended then and `candidate` holds where
/// the processing stopped, to be resumed on a window around it.
bool processCandidate(const OctaveBand& band, SiftCandidate& candidate, const SiftSettings& settings,
                      const KeypointFilter& filter, BandKeypoints& out, ScanScratch& scratch);

/// Returns the keypoint in the input image's frame: position and size scaled from the first octave and
/// the octave byte shifted by the first octave.
cv::KeyPoint inputFrameKeypoint(cv::KeyPoint keypoint, int firstOctave);

/// Returns the octave (may be -1), layer and the scale from the input image to that octave packed in
/// a keypoint's octave field.
void unpackSiftOctave(const cv::KeyPoint& keypoint, int& octave, int& layer, float& scale);

}  // namespace veldor
