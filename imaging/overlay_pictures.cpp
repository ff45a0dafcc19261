/*
 * Builds pictures that compare a registered image with its reference: a checkerboard of
 * alternating tiles, and a blend whose green channel is the reference's grey level and whose blue
 * and red channels are the registered image's. Both show registered pixels only where a coverage
 * mask (the one given, or any non-zero channel) is set, and paint grey diagonal hatching
 * elsewhere. Single-channel inputs are turned to BGR, and the registered image is resized to the
 * reference's size. The blend first finds each image's grey range over covered pixels in one
 * parallel pass, then writes block by block in a second.
 */
#include "imaging/overlay_pictures.h"

#include "imaging/plane_allocation.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <mutex>

namespace veldor {

namespace {

void blendInto(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered, cv::Mat& blend);

}  // namespace

cv::Mat asColour(const cv::Mat& image, cv::Size size) {
  cv::Mat colour;
  if (image.channels() == 1) cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
  else colour = image;
  if (colour.size() != size) cv::resize(colour, colour, size, 0, 0, cv::INTER_LINEAR);
  return colour;
}

cv::Mat checkerboard(const cv::Mat& reference, const cv::Mat& registered, int tile, const cv::Mat& covered) {
  const cv::Mat a = asColour(reference, reference.size());
  const cv::Mat b = asColour(registered, reference.size());
  const cv::Mat coverage = coverageOf(b, covered);
  // A tile below 1 would never advance the column loop below, so it is raised to 1.
  tile = std::max(1, tile);
  const int period = hatchPeriod(a.cols);
  cv::Mat board = allocatePlane(a.size(), CV_8UC3);
  cv::parallel_for_(cv::Range(0, board.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Vec3b* fromReference = a.ptr<cv::Vec3b>(y);
      const cv::Vec3b* fromRegistered = b.ptr<cv::Vec3b>(y);
      const uchar* shown = coverage.ptr<uchar>(y);
      cv::Vec3b* out = board.ptr<cv::Vec3b>(y);
      for (int left = 0; left < board.cols; left += tile) {
        const int right = std::min(board.cols, left + tile);
        // Tile parity decides the source: with tile 16, pixel (y 20, x 40) lies in tile row 1 and
        // tile column 2, sum 3, odd, so it shows the registered image.
        if ((y / tile + left / tile) % 2 == 0) {
          std::copy(fromReference + left, fromReference + right, out + left);
          continue;
        }
        for (int x = left; x < right; ++x) out[x] = shown[x] ? fromRegistered[x] : hatchColour(x, y, period);
      }
    }
  });
  return board;
}

cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered) {
  cv::Mat blend = allocatePlane(reference.size(), CV_8UC3);
  blendInto(reference, asColour(registered, reference.size()), covered, blend);
  return blend;
}

void blendOverRegistered(const cv::Mat& reference, cv::Mat& registered, const cv::Mat& covered) {
  CV_Assert(registered.type() == CV_8UC3 && registered.size() == reference.size());
  blendInto(reference, registered, covered, registered);
}

cv::Mat coverageOf(const cv::Mat& registered, const cv::Mat& covered) {
  if (!covered.empty()) return covered;
  // A comparison gives 255 where it holds, so the coverage mask is 0/255 in both branches.
  if (registered.channels() == 1) return registered > 0;
  cv::Mat channels[3];
  cv::split(registered, channels);
  return (channels[0] > 0) | (channels[1] > 0) | (channels[2] > 0);
}

// One stripe period per 90 columns, at least 8; a picture 1800 pixels wide gets 20.
int hatchPeriod(int width) { return std::max(8, width / 90); }

cv::Vec3b hatchColour(int x, int y, int period) {
  // The stripes are diagonal because x + y is constant along them; with period 20, an x + y mod 20
  // below 10 gives level 150, and any other gives 90.
  return cv::Vec3b::all((x + y) % period < period / 2 ? 150 : 90);
}

namespace {

// Each task's grey buffers hold this many rows, so no full-size grey copy of either image is ever
// made.
constexpr int kBlendRows = 32;  // rows turned grey at a time

// Turns rows [top, bottom) of the reference and the registered image (both BGR) grey, into the first
// rows of `referenceGrey` and `registeredGrey`.
void greyRows(const cv::Mat& reference, const cv::Mat& registered, int top, int bottom, cv::Mat& referenceGrey,
              cv::Mat& registeredGrey) {
  // The last block may be shorter than kBlendRows, hence the row range; the views already have the
  // right size and type, so cvtColor writes into the task's buffers.
  cv::Mat a = referenceGrey.rowRange(0, bottom - top), b = registeredGrey.rowRange(0, bottom - top);
  cv::cvtColor(reference.rowRange(top, bottom), a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(registered.rowRange(top, bottom), b, cv::COLOR_BGR2GRAY);
}

// Writes the blend of `reference` and `registered` (both BGR of one size) into `blend`, a block of rows
// at a time on every core. Each block's grey levels are taken before it is written, so `blend` may be
// `registered` itself.
void blendInto(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered, cv::Mat& blend) {
  const cv::Mat a = asColour(reference, reference.size());
  const cv::Mat coverage = coverageOf(registered, covered);
  const int blocks = (a.rows + kBlendRows - 1) / kBlendRows;
  // Stretch each to its own range where both are shown, so a dim registered image still shows.
  int low[2] = {255, 255}, high[2] = {0, 0};
  std::mutex merging;
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
    // Buffers and running extremes belong to the task, so the threads share nothing until the
    // merge.
    cv::Mat greys[2] = {cv::Mat(kBlendRows, a.cols, CV_8U), cv::Mat(kBlendRows, a.cols, CV_8U)};
    int blockLow[2] = {255, 255}, blockHigh[2] = {0, 0};
    for (int block = range.start; block < range.end; ++block) {
      const int top = block * kBlendRows, bottom = std::min(a.rows, top + kBlendRows);
      greyRows(a, registered, top, bottom, greys[0], greys[1]);
      for (int y = top; y < bottom; ++y) {
        const uchar* shown = coverage.ptr<uchar>(y);
        for (int k = 0; k < 2; ++k) {
          const uchar* grey = greys[k].ptr<uchar>(y - top);
          for (int x = 0; x < a.cols; ++x) {
            if (!shown[x]) continue;
            blockLow[k] = std::min<int>(blockLow[k], grey[x]);
            blockHigh[k] = std::max<int>(blockHigh[k], grey[x]);
          }
        }
      }
    }
    // Each task merges its extremes once, under the lock, rather than once per pixel.
    const std::lock_guard<std::mutex> hold(merging);
    for (int k = 0; k < 2; ++k) {
      low[k] = std::min(low[k], blockLow[k]);
      high[k] = std::max(high[k], blockHigh[k]);
    }
  });
  // Each grey level's stretched level, per image.
  uchar stretched[2][256];
  for (int k = 0; k < 2; ++k) {
    float scale = 1.0f, offset = 0.0f;
    // With low 40 and high 200, scale is 255/160, so level 40 maps to 0 and level 200 to 255;
    // levels outside the covered range saturate to 0 or 255.
    if (high[k] > low[k]) {  // else nothing is shown, or one level only
      scale = static_cast<float>(255.0 / (high[k] - low[k]));
      offset = static_cast<float>(-low[k] * 255.0 / (high[k] - low[k]));
    }
    for (int level = 0; level < 256; ++level) stretched[k][level] = cv::saturate_cast<uchar>(level * scale + offset);
  }
  const int period = hatchPeriod(a.cols);
  cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
    cv::Mat greys[2] = {cv::Mat(kBlendRows, a.cols, CV_8U), cv::Mat(kBlendRows, a.cols, CV_8U)};
    for (int block = range.start; block < range.end; ++block) {
      const int top = block * kBlendRows, bottom = std::min(a.rows, top + kBlendRows);
      // The greys are recomputed here rather than kept from the first pass, and each block is read
      // before its rows are written; this ordering is what lets blend be registered itself.
      greyRows(a, registered, top, bottom, greys[0], greys[1]);
      for (int y = top; y < bottom; ++y) {
        const uchar* green = greys[0].ptr<uchar>(y - top);
        const uchar* magenta = greys[1].ptr<uchar>(y - top);
        const uchar* shown = coverage.ptr<uchar>(y);
        cv::Vec3b* out = blend.ptr<cv::Vec3b>(y);
        for (int x = 0; x < a.cols; ++x) {
          if (!shown[x]) {
            out[x] = hatchColour(x, y, period);
            continue;
          }
          const uchar m = stretched[1][magenta[x]];
          // Where the two grey levels agree the pixel is grey; a reference brighter than the
          // registered image shows green, and the reverse shows magenta.
          out[x] = cv::Vec3b(m, stretched[0][green[x]], m);
        }
      }
    }
  });
}

}  // namespace

}  // namespace veldor
