#include "imaging/sift.h"

#include "imaging/sift_scale_space.h"

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace veldor {

namespace {

constexpr int kBandRows = 512;  // candidate rows per band
// Candidate columns per band at most: a band of a wide octave is split into tiles of columns, so that
// the rows its levels are blurring and searching stay in the second-level cache.
constexpr int kTileColumns = 1536;
// Rows the differences of a band hold beyond its candidate rows: the few the refinement usually moves
// (candidates moving further resume on windows of their own).
constexpr int kDifferenceMargin = 4;

// Rows the levels keypoints are described on hold beyond the candidate rows: the widest window a
// detected keypoint's descriptor reads (layer + offset below layers + 0.5) and one more.
int describedMargin(const SiftSettings& settings) {
  const float halfSize = settings.sigma * std::pow(2.f, (settings.octaveLayers + 0.5f) / settings.octaveLayers);
  return siftDescriptorRadius(halfSize, INT_MAX / 4, INT_MAX / 4) + 2;
}

// Octave pixels around a searched column or row: a candidate extremum moves at most a few pixels in
// its refinement, so one further away from the mask cannot end as a kept keypoint.
constexpr int kMaskMargin = 8;

// For each row of the mask, the columns from its first to past its last non-zero pixel (an empty span
// when it has none).
std::vector<ColumnSpan> maskRowSpans(const cv::Mat& mask) {
  std::vector<ColumnSpan> spans(static_cast<std::size_t>(mask.rows));
  for (int y = 0; y < mask.rows; ++y) {
    const uchar* row = mask.ptr<uchar>(y);
    int left = 0, right = mask.cols;
    while (left < right && row[left] == 0) ++left;
    while (right > left && row[right - 1] == 0) --right;
    spans[y] = ColumnSpan{left, right};
  }
  return spans;
}

// For each row of an octave whose pixels are `scale` input pixels apart, the columns within
// kMaskMargin octave pixels of the mask's non-zero pixels in the rows within kMaskMargin.
std::vector<ColumnSpan> octaveSearchSpans(const std::vector<ColumnSpan>& maskRows, float scale, int rows, int cols) {
  std::vector<ColumnSpan> spans(static_cast<std::size_t>(rows));
  const int maskHeight = static_cast<int>(maskRows.size());
  for (int r = 0; r < rows; ++r) {
    const int y0 = std::max(0, static_cast<int>(std::floor((r - kMaskMargin) * scale)));
    const int y1 = std::min(maskHeight - 1, static_cast<int>(std::ceil((r + kMaskMargin) * scale)));
    int left = INT_MAX, right = INT_MIN;
    for (int y = y0; y <= y1; ++y) {
      if (maskRows[y].left >= maskRows[y].right) continue;
      left = std::min(left, maskRows[y].left);
      right = std::max(right, maskRows[y].right);
    }
    if (left >= right) continue;
    spans[r].left = std::max(0, static_cast<int>(std::floor(left / scale)) - kMaskMargin);
    spans[r].right = std::min(cols, static_cast<int>(std::ceil(right / scale)) + kMaskMargin);
  }
  return spans;
}

// The library's keypoint order: x, y, decreasing size, angle, decreasing response, decreasing octave,
// decreasing class id.
bool keypointBefore(const cv::KeyPoint& a, const cv::KeyPoint& b) {
  if (a.pt.x != b.pt.x) return a.pt.x < b.pt.x;
  if (a.pt.y != b.pt.y) return a.pt.y < b.pt.y;
  if (a.size != b.size) return a.size > b.size;
  if (a.angle != b.angle) return a.angle < b.angle;
  if (a.response != b.response) return a.response > b.response;
  if (a.octave != b.octave) return a.octave > b.octave;
  return a.class_id > b.class_id;
}

// Returns the calling thread's working memory of the scale space, kept from one image to the next: its
// windows are tens of megabytes, and taking fresh pages from the system for every image costs more
// than blurring some of them.
ScaleSpaceWorkspace& threadWorkspace() {
  thread_local ScaleSpaceWorkspace work;
  return work;
}

// Returns the calling thread's buffer for the base of octave o (o >= 1 from the pyramid's first),
// kept from one image to the next as the working memory is.
cv::Mat& octaveBase(int o) {
  thread_local std::vector<cv::Mat> bases;
  if (static_cast<int>(bases.size()) <= o) bases.resize(static_cast<std::size_t>(o) + 1);
  return bases[static_cast<std::size_t>(o)];
}

// Candidates that needed pixels outside their band, resumed on small windows around where they
// stopped (rare: refinement steps far away) on all threads; keypoints in candidate order.
void processEscaped(const OctaveBase& base, const std::vector<SiftCandidate>& escaped, int octave, int firstOctave,
                    const std::vector<GaussianTaps>& taps, const SiftSettings& settings, const KeypointFilter& filter,
                    std::vector<BandKeypoints>& out) {
  const int margin = describedMargin(settings);
  const int count = static_cast<int>(escaped.size());
  const std::size_t start = out.size();
  out.resize(start + escaped.size());
#pragma omp parallel if (count > 1)
  {
    ScaleSpaceWorkspace& work = threadWorkspace();
#pragma omp for schedule(dynamic, 1)
    for (int e = 0; e < count; ++e) {
      SiftCandidate candidate = escaped[e];
      bool done = false;
      while (!done) {
        const cv::Rect around(candidate.column, candidate.row, 1, 1);
        OctaveBand band = buildOctaveWindow(base, around, around, margin, margin, taps, work);
        band.octave = octave;
        band.firstOctave = firstOctave;
        done = processCandidate(band, candidate, settings, filter, out[start + e], work.scan);
      }
    }
  }
}

}  // namespace

SiftFeatures detectSift(const cv::Mat& image, const cv::Mat& mask, const SiftSettings& settings, bool describe) {
  CV_Assert(mask.empty() || (mask.type() == CV_8UC1 && mask.size() == image.size()));
  const int firstOctave = -1;
  // The upsampled octave's base is computed band by band where it is read, never held whole.
  OctaveBase base = upsampledBase(siftGreyBytes(image), settings);
  const int octaves =
      cvRound(std::log(static_cast<double>(std::min(base.cols, base.rows))) / std::log(2.) - 2) - firstOctave;
  const std::vector<GaussianTaps> taps = octaveLevelTaps(settings);
  const KeypointFilter filter{&mask, describe};
  const int margin = describedMargin(settings);
  const std::vector<ColumnSpan> maskRows = mask.empty() ? std::vector<ColumnSpan>() : maskRowSpans(mask);

  std::vector<BandKeypoints> found;
  for (int o = 0; o < octaves && base.rows > 10 && base.cols > 10; ++o) {
    const int rows = base.rows, cols = base.cols;
    const int bands = (rows + kBandRows - 1) / kBandRows;
    const int tiles = (cols + kTileColumns - 1) / kTileColumns;
    const int tileColumns = ((cols + tiles - 1) / tiles + 1) & ~1;  // even: tiles decimate on their own
    const int pieces = bands * tiles;
    const std::size_t firstPiece = found.size();
    found.resize(firstPiece + static_cast<std::size_t>(pieces));
    cv::Mat& next = octaveBase(o + 1);
    next.create(rows / 2, cols / 2, CV_32F);
    const std::vector<ColumnSpan> spans =
        mask.empty() ? std::vector<ColumnSpan>()
                     : octaveSearchSpans(maskRows, std::ldexp(1.f, o + firstOctave), rows, cols);
    // An octave of one piece (the small ones) runs on this thread: waking the others would cost more.
#pragma omp parallel if (pieces > 1)
    {
      ScaleSpaceWorkspace& work = threadWorkspace();
#pragma omp for schedule(dynamic, 1)
      for (int p = 0; p < pieces; ++p) {
        const int first = p / tiles * kBandRows, last = std::min(rows, first + kBandRows);
        const int left = p % tiles * tileColumns, right = std::min(cols, left + tileColumns);
        const cv::Rect piece(left, first, right - left, last - first);
        // The columns searched for extrema in any of its rows (at least one, so that every level
        // has a window).
        int searchedLeft = left, searchedRight = right;
        if (!spans.empty()) {
          searchedLeft = right;
          searchedRight = left;
          for (int r = first; r < last; ++r) {
            searchedLeft = std::min(searchedLeft, std::max(left, spans[r].left));
            searchedRight = std::max(searchedRight, std::min(right, spans[r].right));
          }
          if (searchedLeft >= searchedRight) searchedRight = (searchedLeft = left) + 1;
        }
        const cv::Rect searchedArea(searchedLeft, first, searchedRight - searchedLeft, last - first);
        // The piece's rows are searched for extrema as soon as they are blurred; the candidates are
        // processed when the whole piece is (they read its levels around them).
        std::vector<SiftCandidate>& candidates = work.candidates;
        candidates.clear();
        int searched = first;
        const auto search = [&](const OctaveBand& building, int topRowsDone) {
          const LevelRows& top = building.gaussians.back();
          const int until = topRowsDone >= top.first + top.count ? last : std::min(last, topRowsDone - 1);
          if (until <= searched) return;
          findExtrema(building, cv::Rect(searchedLeft, searched, searchedRight - searchedLeft, until - searched), settings,
                      spans.empty() ? nullptr : spans.data(), candidates, work.scan);
          searched = until;
        };
        OctaveBand band =
            buildOctaveWindow(base, piece, searchedArea, margin, kDifferenceMargin, taps, work, search);
        band.octave = o;
        band.firstOctave = firstOctave;
        BandKeypoints& out = found[firstPiece + p];
        for (SiftCandidate candidate : candidates) {
          if (!processCandidate(band, candidate, settings, filter, out, work.scan)) out.escaped.push_back(candidate);
        }
        decimateInto(band.gaussians[settings.octaveLayers], piece, next);
      }
    }
    std::vector<SiftCandidate> escaped;
    for (int p = 0; p < pieces; ++p) {
      const std::vector<SiftCandidate>& e = found[firstPiece + p].escaped;
      escaped.insert(escaped.end(), e.begin(), e.end());
    }
    processEscaped(base, escaped, o, firstOctave, taps, settings, filter, found);
    base = heldBase(next);
  }

  // All keypoints in the library's order without duplicates, then carried into the input's frame.
  std::vector<std::pair<const BandKeypoints*, int>> all;
  for (const BandKeypoints& band : found) {
    for (int k = 0; k < static_cast<int>(band.keypoints.size()); ++k) all.emplace_back(&band, k);
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return keypointBefore(a.first->keypoints[a.second], b.first->keypoints[b.second]);
  });
  SiftFeatures result;
  std::vector<const float*> rows;
  const cv::KeyPoint* last = nullptr;
  for (const auto& [band, k] : all) {
    const cv::KeyPoint& kp = band->keypoints[k];
    if (last && last->pt.x == kp.pt.x && last->pt.y == kp.pt.y && last->size == kp.size && last->angle == kp.angle) {
      continue;
    }
    last = &kp;
    result.keypoints.push_back(inputFrameKeypoint(kp, firstOctave));
    if (describe) rows.push_back(band->descriptors.data() + static_cast<std::size_t>(k) * kSiftDescriptorLength);
  }
  if (describe) {
    result.descriptors.create(static_cast<int>(rows.size()), kSiftDescriptorLength, CV_32F);
    for (int i = 0; i < result.descriptors.rows; ++i) {
      std::copy(rows[i], rows[i] + kSiftDescriptorLength, result.descriptors.ptr<float>(i));
    }
  }
  found.clear();
  base = OctaveBase();
  // The pyramid's other buffers go back to the system rather than staying in the allocator's free
  // lists (the threads' working memory and octave bases stay for the next image).
  malloc_trim(0);
  return result;
}

cv::Mat describeSift(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints, const SiftSettings& settings) {
  cv::Mat descriptors(static_cast<int>(keypoints.size()), kSiftDescriptorLength, CV_32F);
  if (keypoints.empty()) return descriptors;
  int firstOctave = 0, lastOctave = INT_MIN;
  for (const cv::KeyPoint& kp : keypoints) {
    int octave, layer;
    float scale;
    unpackSiftOctave(kp, octave, layer, scale);
    firstOctave = std::min(firstOctave, octave);
    lastOctave = std::max(lastOctave, octave);
    CV_Assert(layer <= settings.octaveLayers + 2);
  }
  CV_Assert(firstOctave >= -1);
  // The first octave's base in the calling thread's buffer, kept from one image to the next.
  thread_local cv::Mat firstBase;
  firstOctaveBase(siftGreyBytes(image), firstOctave < 0, settings, kBandRows, kTileColumns, firstBase);
  cv::Mat base = firstBase;
  const std::vector<GaussianTaps> taps = octaveLevelTaps(settings);

  for (int octave = firstOctave; octave <= lastOctave; ++octave) {
    // The levels this octave's keypoints use, and the one the next octave starts from.
    std::vector<int> members;
    int highestLayer = octave < lastOctave ? settings.octaveLayers : 0;
    for (int k = 0; k < static_cast<int>(keypoints.size()); ++k) {
      int o, layer;
      float scale;
      unpackSiftOctave(keypoints[k], o, layer, scale);
      if (o != octave) continue;
      members.push_back(k);
      highestLayer = std::max(highestLayer, layer);
    }
    std::vector<cv::Mat> levels{base};
    RowBlur blur;
    for (int i = 1; i <= highestLayer; ++i) {
      levels.emplace_back(base.rows, base.cols, CV_32F);
      blurLevelRows(wholeLevel(levels[i - 1]), wholeLevel(levels[i]), taps[i], blur);
    }
#pragma omp parallel
    {
      GradientScratch scratch;
#pragma omp for schedule(dynamic, 16)
      for (int m = 0; m < static_cast<int>(members.size()); ++m) {
        const cv::KeyPoint& kp = keypoints[members[m]];
        int o, layer;
        float scale;
        unpackSiftOctave(kp, o, layer, scale);
        float angle = 360.f - kp.angle;
        if (std::abs(angle - 360.f) < FLT_EPSILON) angle = 0.f;
        siftDescriptor(wholeLevel(levels[layer]), cv::Point2f(kp.pt.x * scale, kp.pt.y * scale), angle,
                       kp.size * scale * 0.5f, descriptors.ptr<float>(members[m]), scratch);
      }
    }
    if (octave < lastOctave) {
      cv::Mat next(base.rows / 2, base.cols / 2, CV_32F);
      decimateInto(wholeLevel(levels[settings.octaveLayers]), cv::Rect(0, 0, base.cols, base.rows), next);
      base = next;
    }
  }
  return descriptors;
}

}  // namespace veldor
