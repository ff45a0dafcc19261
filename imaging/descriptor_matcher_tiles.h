#pragma once
// Float tiles of the matcher's pre-pass: lower bounds of squared descriptor distances from dot
// products, computed six searched rows by sixteen candidates at a time.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace veldor {

struct CandidateShortlists;

constexpr int kTileRows = 6;     // searched rows per register tile
constexpr int kPanelWidth = 16;  // candidates per packed panel

/// The candidate rows repacked component-major in panels of kPanelWidth (zero rows pad the last
/// panel), with their float squared norms.
struct PackedCandidates {
  std::vector<float> panels;  // panel p, component c, lane t at ((p * width) + c) * kPanelWidth + t
  std::vector<float> norms;   // one per padded row
  int rows = 0;
  int width = 0;
};

/// Returns the candidates of a continuous CV_32F matrix packed for the tiles.
PackedCandidates packCandidates(const cv::Mat& candidates);

/// Returns the float sum of squares of every row of a continuous CV_32F matrix.
std::vector<float> squaredNorms(const cv::Mat& rows);

/// Writes, for searched rows rowBegin .. rowBegin+rowCount-1 and candidates first .. first+count-1
/// (first a multiple of kPanelWidth), a float lower bound of the double squared distance to
/// bounds[r * stride + k], and sets bit t of masks[r * (stride / kPanelWidth) + k / kPanelWidth]
/// (k = candidate − first, t = k % kPanelWidth) when that bound is below thresholds[r] or NaN; the
/// padding after `count` gets +inf and no bit. The bound is ‖q‖² + ‖t‖² − 2·q·t less an error bound
/// for float arithmetic of (2n + 32)·2⁻²⁴·(‖q‖² + ‖t‖²). Where the float arithmetic overflows or
/// meets NaN the bound is NaN or +inf, and +inf only where the double distance is itself +inf, NaN or
/// far above 2³¹. With `shortlists`, every bound is also offered to its candidate's shortlist.
void computeLowerBounds(const cv::Mat& searched, const std::vector<float>& searchedNorms, int rowBegin,
                        int rowCount, const PackedCandidates& packed, int first, int count, int stride,
                        const float* thresholds, float* bounds, std::uint16_t* masks,
                        CandidateShortlists* shortlists = nullptr);

}  // namespace veldor
