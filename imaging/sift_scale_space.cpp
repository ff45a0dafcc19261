/*
 * Builds the SIFT scale space from an 8-bit image. The image is turned into grey floats, and
 * Gaussian taps are made for each level of an octave. The first octave's base is blurred in
 * parallel tiles, and the octave's Gaussians are built over windows of rows: each level's RowBlur
 * reads the previous level's rows as soon as enough of them are blurred. A finished level can then
 * be decimated to half size. ScaleSpaceWorkspace holds the per-level buffers and blurs, reused
 * from one window to the next, and startBlur must run for every level before any blurRowsUntil.
 */
#include "imaging/sift_scale_space.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor {

namespace {

constexpr float kInitialSigma = 0.5f;  // blur assumed in the input image
constexpr int kStepRows = 16;          // rows of the first Gaussian blurred at a time in a band

}  // namespace

// Images with any channel count other than three or four are returned as they are, sharing their
// data with the input.
cv::Mat siftGreyBytes(const cv::Mat& image) {
  CV_Assert(!image.empty() && image.depth() == CV_8U);
  if (image.channels() != 3 && image.channels() != 4) return image;
  cv::Mat grey;
  cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

cv::Mat siftGreyImage(const cv::Mat& image) {
  cv::Mat result;
  // The conversion keeps grey levels on the 0..255 scale; it does not normalise them.
  siftGreyBytes(image).convertTo(result, CV_32F);
  return result;
}

// taps[0] stays empty (radius 0), because level 0 is the base. Each later level blurs the previous
// one from sigma k^(i-1)·sigma to k^i·sigma by the incremental sigma sqrt(total² − previous²).
// With 3 layers and sigma 1.6, k ≈ 1.26, and level 1 uses sqrt(2.016² − 1.6²) ≈ 1.23.
std::vector<GaussianTaps> octaveLevelTaps(const SiftSettings& settings) {
  const int levels = settings.octaveLayers + 3;
  std::vector<GaussianTaps> taps(static_cast<std::size_t>(levels));
  const double k = std::pow(2., 1. / settings.octaveLayers);
  for (int i = 1; i < levels; ++i) {
    const double previous = std::pow(k, static_cast<double>(i - 1)) * settings.sigma;
    const double total = previous * k;
    taps[i] = gaussianTaps(std::sqrt(total * total - previous * previous));
  }
  return taps;
}


LevelRows levelWindow(std::vector<float>& buffer, int top, int bottom, int left, int right, int rows, int cols) {
  // Grown only: shrinking and growing again would fill the new part with zeros each time.
  const std::size_t size = static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(right - left);
  if (buffer.size() < size) buffer.resize(size);
  // The stride equals the window's width, so the held rows are packed with no gap between them.
  return LevelRows{buffer.data(), right - left, top, bottom - top, rows, cols, left, right - left};
}

namespace {

// The blur from the (upsampled when `upsample`) grey image to the first octave's base.
GaussianTaps baseTaps(const SiftSettings& settings, bool upsample) {
  const float sigma = settings.sigma;
  // The input's blur of 0.5 becomes 1.0 after upsampling, hence the factor 4 in the squared term.
  // With sigma 1.6 the blur is sqrt(2.56 − 1) ≈ 1.25 upsampled, or sqrt(2.31) ≈ 1.52 otherwise.
  // The floor of 0.01 keeps the sigma at 0.1 or more.
  const float difference = upsample ? std::sqrt(std::max(sigma * sigma - kInitialSigma * kInitialSigma * 4, 0.01f))
                                    : std::sqrt(std::max(sigma * sigma - kInitialSigma * kInitialSigma, 0.01f));
  return gaussianTaps(difference);
}

}  // namespace

OctaveBase heldBase(const cv::Mat& whole) {
  CV_Assert(whole.type() == CV_32F && whole.isContinuous());
  OctaveBase base;
  // A non-empty whole makes buildOctaveWindow use this level directly instead of blurring a base.
  base.whole = whole;
  base.rows = whole.rows;
  base.cols = whole.cols;
  return base;
}

OctaveBase upsampledBase(const cv::Mat& grey, const SiftSettings& settings) {
  CV_Assert(grey.type() == CV_32F || grey.type() == CV_8U);
  OctaveBase base;
  // whole stays empty here, so buildOctaveWindow makes the upsampled rows on demand while blurring
  // them with these taps.
  base.grey = grey;
  base.taps = baseTaps(settings, true);
  base.rows = grey.rows * 2;
  base.cols = grey.cols * 2;
  return base;
}

void firstOctaveBase(const cv::Mat& grey, bool upsample, const SiftSettings& settings, int bandRows, int tileColumns,
                     cv::Mat& base) {
  CV_Assert(grey.type() == CV_32F || grey.type() == CV_8U);
  const GaussianTaps taps = baseTaps(settings, upsample);
  const int rows = upsample ? grey.rows * 2 : grey.rows, cols = upsample ? grey.cols * 2 : grey.cols;
  base.create(rows, cols, CV_32F);
  LevelRows target = wholeLevel(base);
  // Pieces of bandRows rows and at most tileColumns columns, each blurred from a window of the
  // (upsampled) grey image in float.
  const int bands = (rows + bandRows - 1) / bandRows, tiles = (cols + tileColumns - 1) / tileColumns;
  // The tiles share the columns evenly: 1000 columns with tileColumns 300 give 4 tiles of 250.
  const int width = (cols + tiles - 1) / tiles;
#pragma omp parallel
  {
    // Each thread reuses its own scratch blur and input buffer across the pieces it takes.
    RowBlur scratch;
    std::vector<float> buffer;
#pragma omp for schedule(dynamic, 1)
    for (int p = 0; p < bands * tiles; ++p) {
      const int first = p / tiles * bandRows, last = std::min(rows, first + bandRows);
      const int left = p % tiles * width, right = std::min(cols, left + width);
      const LevelRows out{target.heldRow(first) + left, target.stride, first, last - first, rows, cols, left,
                          right - left};
      // The input window is the piece widened by the kernel radius and clipped to the level, which
      // is what startBlur asserts src holds.
      const LevelRows in = levelWindow(buffer, std::max(0, first - taps.radius), std::min(rows, last + taps.radius),
                                       std::max(0, left - taps.radius), std::min(cols, right + taps.radius), rows,
                                       cols);
      if (upsample) {
        upsampleRows(grey, in);
      } else {
        copyRows(grey, in);
      }
      blurLevelRows(in, out, taps, scratch);
    }
  }
}

// Each Gaussian is held where the next one's kernel reaches; the differences are available where the
// last one is held.
OctaveBand buildOctaveWindow(const OctaveBase& base, cv::Rect window, cv::Rect searched, int margin,
                             int differenceMargin, const std::vector<GaussianTaps>& taps, ScaleSpaceWorkspace& work,
                             const std::function<void(const OctaveBand&, int)>& rowsReady) {
  const int rows = base.rows, cols = base.cols, levels = static_cast<int>(taps.size());
  work.gaussians.resize(static_cast<std::size_t>(levels));
  work.blurs.resize(static_cast<std::size_t>(levels));
  std::vector<cv::Rect> held(static_cast<std::size_t>(levels));
  const cv::Rect level(0, 0, cols, rows);
  const auto widened = [](const cv::Rect& r, int by) {
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by);
  };
  // The last level covers the searched area plus the difference margin. Each earlier level covers
  // the next level's area widened by that level's kernel radius, so the next blur finds every row
  // and column it reads.
  held[levels - 1] = widened(searched, differenceMargin) & level;
  for (int i = levels - 2; i >= 1; --i) {
    held[i] = widened(held[i + 1], taps[i + 1].radius);
    if (i <= levels - 3) held[i] |= widened(window, margin);  // the layers keypoints are described on
    held[i] &= level;
  }
  const bool computed = base.whole.empty();
  OctaveBand band;
  if (computed) {
    held[0] = widened(held[1], taps[1].radius) & level;
    // The upsampled image's rows are made one at a time as the base's blur reads them.
    const cv::Rect source = widened(held[0], base.taps.radius) & level;
    // This window holds no data (null pointer); the blur draws its source rows from work.upsampled
    // instead.
    const LevelRows upsampled{nullptr, 0, source.y, source.height, rows, cols, source.x, source.width};
    work.upsampled.start(base.grey, source.x, source.width);
    band.gaussians.push_back(levelWindow(work.gaussians[0], held[0].y, held[0].y + held[0].height, held[0].x,
                                         held[0].x + held[0].width, rows, cols));
    startBlur(work.blurs[0], upsampled, band.gaussians[0], base.taps, &work.upsampled);
  } else {
    cv::Mat whole = base.whole;
    band.gaussians.push_back(wholeLevel(whole));
  }
  for (int i = 1; i < levels; ++i) {
    const cv::Rect& h = held[i];
    band.gaussians.push_back(levelWindow(work.gaussians[i], h.y, h.y + h.height, h.x, h.x + h.width, rows, cols));
  }
  for (int i = 1; i < levels; ++i) startBlur(work.blurs[i], band.gaussians[i - 1], band.gaussians[i], taps[i]);
  const cv::Rect& h = held[levels - 1];
  band.differenceWindow = LevelRows{nullptr, 0, h.y, h.height, rows, cols, h.x, h.width};

  // Gaussian i's row y needs Gaussian i - 1's rows up to y + radius (or to its end).
  const auto end = [&](int i) { return held[i].y + held[i].height; };
  const RowBlur& top = work.blurs[levels - 1];
  // The levels are blurred as a pipeline, a step of rows at a time, until the last level's window
  // is complete.
  while (top.done < end(levels - 1)) {
    if (computed) {
      RowBlur& first = work.blurs[0];
      blurRowsUntil(first, std::min(end(0), first.done + kStepRows));
      // Level 1's row y needs base rows up to y + radius, so level 1 stops radius rows behind the
      // base: base done at 32 with radius 5 allows rows before 27. When the base is finished,
      // level 1 runs to its end. An end at or below done does nothing.
      blurRowsUntil(work.blurs[1], first.done >= end(0) ? end(1) : first.done - taps[1].radius);
    } else {
      blurRowsUntil(work.blurs[1], work.blurs[1].done + kStepRows);
    }
    for (int i = 2; i < levels; ++i) {
      const int below = work.blurs[i - 1].done;
      blurRowsUntil(work.blurs[i], below >= end(i - 1) ? end(i) : below - taps[i].radius);
    }
    // The callback receives the band and the count of last-level rows finished so far.
    if (rowsReady) rowsReady(band, top.done);
  }
  return band;
}

// Every even level row y in the area and every even column 2x go to next(y/2, x). A left edge of 5
// rounds up to output column 3, which reads source column 6. Output rows and columns past next's
// size are skipped.
void decimateInto(const LevelRows& level, cv::Rect area, cv::Mat& next) {
  const int first = area.y, last = area.y + area.height;
  const int left = (area.x + 1) / 2, right = std::min(next.cols, (area.x + area.width + 1) / 2);
  for (int y = first + (first & 1); y < last; y += 2) {
    if (y / 2 >= next.rows) break;
    const float* in = level.heldRow(y) - level.firstColumn;
    float* out = next.ptr<float>(y / 2);
    for (int x = left; x < right; ++x) out[x] = in[2 * x];
  }
}

}  // namespace veldor
