#pragma once
// The scale space of SIFT as the library builds it, held in windows: the first octave's base image,
// the incremental Gaussian blurs of an octave's levels over a window of rows and columns (their
// differences are computed where they are read), and the next octave's base.

#include "imaging/sift_extrema.h"
#include "imaging/sift_gaussian.h"

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace veldor {

/// Returns the image as 8-bit grey levels (CV_8U; the image itself when it has one channel): colour (3
/// or 4 channels, BGR) converted by the library's weights and rounded, as the library's SIFT does.
cv::Mat siftGreyBytes(const cv::Mat& image);

/// Returns siftGreyBytes(image) in float (CV_32F).
cv::Mat siftGreyImage(const cv::Mat& image);

/// Returns the taps of the blur from Gaussian i - 1 to Gaussian i of an octave (index i, from 1 to
/// layers + 2; entry 0 is unused).
std::vector<GaussianTaps> octaveLevelTaps(const SiftSettings& settings);

/// The base (Gaussian 0) of an octave: held whole, or, for the pyramid's upsampled first octave,
/// computed wherever a window needs it from the grey image (never held whole).
struct OctaveBase {
  cv::Mat whole;       // CV_32F, when held whole
  cv::Mat grey;        // grey image (CV_8U or CV_32F) upsampled twice and blurred by `taps`, otherwise
  GaussianTaps taps;   // the blur from the upsampled grey image to the base
  int rows = 0;
  int cols = 0;
};

/// Returns a base held whole (CV_32F, continuous).
OctaveBase heldBase(const cv::Mat& whole);

/// Returns the first octave's base on the grey image (CV_8U or CV_32F) upsampled twice, computed where
/// needed with the pixels firstOctaveBase(grey, true, ...) holds.
OctaveBase upsampledBase(const cv::Mat& grey, const SiftSettings& settings);

/// Buffers of one thread, grown as needed and reused between windows.
struct ScaleSpaceWorkspace {
  std::vector<std::vector<float>> gaussians;  // entry 0 holds a computed base's window
  std::vector<RowBlur> blurs;                 // one per Gaussian (0: a computed base's)
  UpsampledRows upsampled;                    // a computed base's source rows
  ScanScratch scan;
  std::vector<SiftCandidate> candidates;  // extrema of one band
};

/// Returns rows [top, bottom) x columns [left, right) of a rows x cols level, held in `buffer`.
LevelRows levelWindow(std::vector<float>& buffer, int top, int bottom, int left, int right, int rows, int cols);

/// Fills `base` (created CV_32F, its buffer kept when it has the size already) with the first octave's
/// base: the grey image (CV_8U or CV_32F), upsampled twice when `upsample`, blurred from the assumed
/// 0.5 pixel to sigma; computed in pieces of `bandRows` rows and at most `tileColumns` columns on all
/// threads.
void firstOctaveBase(const cv::Mat& grey, bool upsample, const SiftSettings& settings, int bandRows, int tileColumns,
                     cv::Mat& base);

/// Returns the Gaussians 1 .. layers + 2 of the octave whose base is `base`, with the differences
/// available over `searched` (octave pixels, within `window`) widened by `differenceMargin`, the
/// Gaussians 1 .. layers (where keypoints are oriented and described, and the next octave's base is
/// taken from) over `window` widened by `margin`, and each Gaussian wherever the next one's kernel
/// reaches; all clipped to the octave. Gaussian 0 is the whole base when it is held, otherwise
/// computed wherever Gaussian 1 reads it. The levels live in `work` until its next use. The Gaussians
/// are blurred a few rows at a time, each as far as the one below allows, and after each step
/// `rowsReady` (when given) is called with the band and the number of rows of the top Gaussian done
/// (all rows below that, in every Gaussian, are final), so that work on those rows can follow while
/// they are in the cache.
OctaveBand buildOctaveWindow(const OctaveBase& base, cv::Rect window, cv::Rect searched, int margin,
                             int differenceMargin, const std::vector<GaussianTaps>& taps, ScaleSpaceWorkspace& work,
                             const std::function<void(const OctaveBand&, int)>& rowsReady = {});

/// Copies the even rows and columns of `level` within `area` (which the level must hold) into the next
/// octave's base `next` (half the size, rounded down) at half their coordinates.
void decimateInto(const LevelRows& level, cv::Rect area, cv::Mat& next);

}  // namespace veldor
