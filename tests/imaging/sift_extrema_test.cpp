/*
 * Checks findExtrema against a brute-force scan of the difference-of-Gaussian layers of one
 * octave: both must list the same candidates in the same order. directExtrema compares each point
 * with all 26 neighbours in its own and the adjacent layers. discSpans and narrowSpans give
 * per-row column limits that findExtrema must respect together with a rectangular area. Each case
 * builds the upsampled first octave of a 300-pixel synthetic image and runs both searches on that
 * same band.
 */
#include "imaging/sift_extrema.h"

#include "imaging/keypoints.h"
#include "imaging/sift_scale_space.h"
#include "synth/fundus_like_image.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace veldor {
namespace {

// The extrema a direct look at every 3 x 3 x 3 neighbourhood finds within `area` (and spans[r] in
// row r when given), by row, then layer, then column.
std::vector<SiftCandidate> directExtrema(const OctaveBand& band, cv::Rect area, const SiftSettings& settings,
                                         const std::vector<ColumnSpan>& spans) {
  // With the detection settings (contrast 0.013, 3 layers) this is floor(0.5 × 0.013 / 3 × 255) =
  // floor(0.55) = 0, so any strictly positive maximum qualifies; with 0.04 it is floor(1.7) = 1.
  const float threshold = static_cast<float>(cvFloor(0.5 * settings.contrastThreshold / settings.octaveLayers * 255));
  // Points within 5 pixels of any edge are never candidates, however far the area reaches.
  const int border = 5, rows = band.differenceWindow.rows, cols = band.differenceWindow.cols;
  std::vector<SiftCandidate> found;
  for (int r = std::max(area.y, border); r < std::min(area.y + area.height, rows - border); ++r) {
    for (int layer = 1; layer <= settings.octaveLayers; ++layer) {
      for (int c = std::max(area.x, border); c < std::min(area.x + area.width, cols - border); ++c) {
        // spans is indexed by octave row, so it needs one entry for every row of the band; its
        // right end is exclusive.
        if (!spans.empty() && (c < spans[r].left || c >= spans[r].right)) continue;
        const float value = band.difference(layer, r, c);
        bool largest = value > threshold, smallest = value < -threshold;
        // The 27 values include the tested point itself, hence the non-strict comparisons; a point
        // equal to its largest neighbour still counts as a maximum.
        for (int l = layer - 1; l <= layer + 1; ++l) {
          for (int y = r - 1; y <= r + 1; ++y) {
            for (int x = c - 1; x <= c + 1; ++x) {
              largest = largest && value >= band.difference(l, y, x);
              smallest = smallest && value <= band.difference(l, y, x);
            }
          }
        }
        // Only column, row and layer are compared below; the trailing 0 fills the remaining
        // member.
        if (largest || smallest) found.push_back(SiftCandidate{c, r, layer, 0});
      }
    }
  }
  return found;
}

// Spans of every row of an octave: a disc, strips narrower than a register's sixteen columns at
// shifting offsets, and rows wider than a strip of the search, with empty rows between.
std::vector<ColumnSpan> discSpans(int rows, int cols) {
  // Rows outside the disc keep a default-constructed ColumnSpan.
  std::vector<ColumnSpan> spans(static_cast<std::size_t>(rows));
  const double centre = cols / 2.0, radius = cols * 0.45;
  for (int r = 0; r < rows; ++r) {
    const double dy = r - rows / 2.0, half = radius * radius - dy * dy;
    if (half <= 0) continue;
    // For 600 columns the radius is 270 about column 300: the middle row spans [30, 570), and rows
    // more than 270 from the middle stay at their default.
    const int extent = static_cast<int>(std::sqrt(half));
    spans[r] = ColumnSpan{static_cast<int>(centre) - extent, static_cast<int>(centre) + extent};
  }
  return spans;
}

std::vector<ColumnSpan> narrowSpans(int rows, int cols) {
  std::vector<ColumnSpan> spans(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    // Every seventh row, starting at row 3, keeps its default span.
    if (r % 7 == 3) continue;
    // Widths run from 1 to 47 columns and starts stay below cols − 60, so every span ends inside
    // the row; row 10, for instance, spans [370, 381).
    const int left = (r * 37) % (cols - 60), width = 1 + r % 47;
    spans[r] = ColumnSpan{left, left + width};
  }
  return spans;
}

TEST(SiftExtrema, AreTheExtremaOfEveryNeighbourhood) {
  // An upsampled first octave 600 pixels wide: rows span several strips of the search.
  const cv::Mat image = sharpenImage(testing::fundusLikeImage(300, 13));
  struct Case {
    std::string name;
    SiftSettings settings;
    cv::Rect area;  // octave pixels
    std::vector<ColumnSpan> spans;
  };
  const SiftSettings detection{3, 0.013f, 10.0f, 1.6f}, description{3, 0.04f, 10.0f, 1.6f};
  const std::vector<Case> cases = {
      {"whole octave", detection, cv::Rect(0, 0, 600, 600), {}},
      {"whole octave, higher threshold", description, cv::Rect(0, 0, 600, 600), {}},
      {"window at odd columns", detection, cv::Rect(37, 101, 517, 203), {}},
      {"disc", detection, cv::Rect(0, 0, 600, 600), discSpans(600, 600)},
      {"narrow spans", detection, cv::Rect(0, 0, 600, 600), narrowSpans(600, 600)},
      {"narrow spans in a window", detection, cv::Rect(11, 50, 461, 500), narrowSpans(600, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OctaveBase base = upsampledBase(siftGreyImage(image), c.settings);
    // The upsampled base doubles the 300-pixel image, which the cases' 600-pixel areas and spans
    // rely on.
    ASSERT_EQ(base.cols, 600);
    ScaleSpaceWorkspace work;
    const cv::Rect octave(0, 0, base.cols, base.rows);
    OctaveBand band = buildOctaveWindow(base, octave, octave, 0, 1, octaveLevelTaps(c.settings), work);
    std::vector<SiftCandidate> found;
    // A null span pointer means no per-row limits, matching the empty vector handed to
    // directExtrema.
    findExtrema(band, c.area, c.settings, c.spans.empty() ? nullptr : c.spans.data(), found, work.scan);
    const std::vector<SiftCandidate> expected = directExtrema(band, c.area, c.settings, c.spans);
    // More than 20 expected candidates keeps an empty or near-empty result from passing trivially.
    ASSERT_GT(expected.size(), 20u) << expected.size();
    ASSERT_EQ(found.size(), expected.size());
    // The element-by-element comparison also demands directExtrema's order: row, then layer, then
    // column.
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].row, expected[k].row) << k;
      EXPECT_EQ(found[k].layer, expected[k].layer) << k;
      EXPECT_EQ(found[k].column, expected[k].column) << k;
    }
  }
}

}  // namespace
}  // namespace veldor
