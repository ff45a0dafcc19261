#include "imaging/sift_extrema.h"

#include "imaging/vector_instructions.h"

#include <opencv2/core/hal/hal.hpp>

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace veldor {

namespace {

constexpr int kImageBorder = 5;         // no extrema this close to an octave's edge
constexpr int kRefinementSteps = 5;
constexpr int kOrientationBins = 36;
constexpr float kOrientationSigmaFactor = 1.5f;
constexpr float kOrientationRadius = 3 * kOrientationSigmaFactor;
constexpr float kOrientationPeakRatio = 0.8f;
// Columns of a row searched for extrema at a time (a multiple of 16): the rows of every difference
// and their ranges over a strip stay in the first-level cache.
constexpr int kStripColumns = 256;

// Maxima and minima of the 3 x 3 squares centred on columns [left, right) of row b, between rows a
// and d; `columnHigh` and `columnLow` hold columns left - 1 .. right of the three rows' extremes.
// Compiled for each vector width, the widest the machine has chosen when the program loads.
__attribute__((target_clones("avx512f", "avx2", "default"))) void squareRanges(
    const float* a, const float* b, const float* d, int left, int right, float* highest, float* lowest,
    float* columnHigh, float* columnLow) {
  for (int c = left - 1; c < right + 1; ++c) {
    columnHigh[c] = std::max(std::max(a[c], b[c]), d[c]);
    columnLow[c] = std::min(std::min(a[c], b[c]), d[c]);
  }
  for (int c = left; c < right; ++c) {
    highest[c] = std::max(std::max(columnHigh[c - 1], columnHigh[c]), columnHigh[c + 1]);
    lowest[c] = std::min(std::min(columnLow[c - 1], columnLow[c]), columnLow[c + 1]);
  }
}

// out[x] = upper[x] - lower[x] for x in [first, end).
__attribute__((target_clones("avx512f", "avx2", "default"))) void subtractRow(const float* upper, const float* lower,
                                                                             float* out, int first, int end) {
  for (int x = first; x < end; ++x) out[x] = upper[x] - lower[x];
}

// Marks in `flags` the extrema of columns [left, right) of one row, from the 3 x 3 ranges of that row in
// the three differences around it (see markExtremaVector): bit t of flags[k] for column left + 8 k + t.
void markExtremaPlain(const float* current, const float* const* highest, const float* const* lowest, int left,
                      int right, float threshold, unsigned char* flags) {
  for (int c = left; c < right; ++c) {
    const float high = std::max(std::max(highest[0][c], highest[1][c]), highest[2][c]);
    const float low = std::min(std::min(lowest[0][c], lowest[1][c]), lowest[2][c]);
    const float val = current[c];
    const bool extremum = (val > threshold && val >= high) || (val < -threshold && val <= low);
    const int bit = (c - left) & 7;
    if (bit == 0) flags[(c - left) >> 3] = 0;
    flags[(c - left) >> 3] |= static_cast<unsigned char>(extremum << bit);
  }
}

// Marks in `flags` (one bit per column of [left, right), as markExtremaPlain) the extrema of one row from the 3 x 3 square
// ranges of that row in the three differences around it: a value is an extremum when it is the
// largest (smallest) of its 3 x 3 x 3 neighbourhood, itself included, ties allowed.
__attribute__((target("avx2"))) void markExtremaVector(const float* current, const float* const* highest,
                                                      const float* const* lowest, int left, int right,
                                                      float threshold, unsigned char* flags) {
  const __m256 positive = _mm256_set1_ps(threshold), negative = _mm256_set1_ps(-threshold);
  int c = left;
  for (; c + 8 <= right; c += 8) {
    const __m256 val = _mm256_loadu_ps(current + c);
    const __m256 high = _mm256_max_ps(_mm256_max_ps(_mm256_loadu_ps(highest[0] + c), _mm256_loadu_ps(highest[1] + c)),
                                      _mm256_loadu_ps(highest[2] + c));
    const __m256 low = _mm256_min_ps(_mm256_min_ps(_mm256_loadu_ps(lowest[0] + c), _mm256_loadu_ps(lowest[1] + c)),
                                     _mm256_loadu_ps(lowest[2] + c));
    const __m256 maxima = _mm256_and_ps(_mm256_cmp_ps(val, positive, _CMP_GT_OQ), _mm256_cmp_ps(val, high, _CMP_GE_OQ));
    const __m256 minima = _mm256_and_ps(_mm256_cmp_ps(val, negative, _CMP_LT_OQ), _mm256_cmp_ps(val, low, _CMP_LE_OQ));
    const int found = _mm256_movemask_ps(_mm256_or_ps(maxima, minima));
    flags[(c - left) >> 3] = static_cast<unsigned char>(found);
  }
  markExtremaPlain(current, highest, lowest, c, right, threshold, flags + ((c - left) >> 3));
}

// Lane-wise maximum and minimum, and sixteen floats of the 32 (low, high) starting at lane `shift`
// (the full-mask forms, whose results do not depend on an undefined pass-through operand).
__attribute__((target("avx512f"))) inline __m512 maxOf(__m512 a, __m512 b) {
  return _mm512_mask_max_ps(a, 0xFFFF, a, b);
}
__attribute__((target("avx512f"))) inline __m512 minOf(__m512 a, __m512 b) {
  return _mm512_mask_min_ps(a, 0xFFFF, a, b);
}
template <int shift>
__attribute__((target("avx512f"))) inline __m512 shiftedAcross(__m512 low, __m512 high) {
  const __m512i l = _mm512_castps_si512(low), h = _mm512_castps_si512(high);
  return _mm512_castsi512_ps(_mm512_mask_alignr_epi32(l, 0xFFFF, h, l, shift));
}

// Maxima and minima over three rows of columns from .. from + 15 (lanes outside `lanes` read as 0).
__attribute__((target("avx512f"))) inline void columnRanges(const float* const* rows, int from, __mmask16 lanes,
                                                           __m512& high, __m512& low) {
  const __m512 a = _mm512_maskz_loadu_ps(lanes, rows[0] + from);
  const __m512 b = _mm512_maskz_loadu_ps(lanes, rows[1] + from);
  const __m512 d = _mm512_maskz_loadu_ps(lanes, rows[2] + from);
  high = maxOf(maxOf(a, b), d);
  low = minOf(minOf(a, b), d);
}

// The lanes of columns from .. from + 15 up to column `last`.
inline __mmask16 availableLanes(int from, int last) {
  if (last < from) return 0;
  return last - from >= 15 ? __mmask16(0xFFFF) : __mmask16((1u << (last - from + 1)) - 1);
}

// Marks the extrema of columns [left, right) of one row in every layer 1 .. levels - 2 at once, sixteen
// columns at a time, with the 3 x 3 ranges of the differences kept in registers: rows[l][0..2] are
// difference l's rows above, at and below it (indexed by column; columns left - 1 .. right are read),
// and bit t of flags[layer - 1][k] marks column left + 8 k + t as markExtremaPlain does. Each
// difference's column ranges are taken once for sixteen columns starting one column to the left,
// and shifted by one and two columns across the next sixteen.
__attribute__((target("avx512f"))) void markRowExtremaWide(const float* const (*rows)[3], int levels, int left,
                                                          int right, float threshold, unsigned char* const* flags) {
  const __m512 positive = _mm512_set1_ps(threshold), negative = _mm512_set1_ps(-threshold);
  // Maxima and minima over the three rows of the columns c - 1 .. c + 14 of each difference, and the
  // 3 x 3 ranges of columns c .. c + 15 (all zero to begin with, for the compiler's sake).
  __m512 columnHigh[16], columnLow[16], highest[16], lowest[16];
  for (int l = 0; l < 16; ++l) columnHigh[l] = columnLow[l] = highest[l] = lowest[l] = _mm512_setzero_ps();
  for (int l = 0; l < levels; ++l) {
    columnRanges(rows[l], left - 1, availableLanes(left - 1, right), columnHigh[l], columnLow[l]);
  }
  for (int c = left; c < right; c += 16) {
    const __mmask16 lanes = right - c >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (right - c)) - 1);
    const __mmask16 ahead = availableLanes(c + 15, right);
    for (int l = 0; l < levels; ++l) {
      __m512 nextHigh, nextLow;
      columnRanges(rows[l], c + 15, ahead, nextHigh, nextLow);
      highest[l] = maxOf(maxOf(columnHigh[l], shiftedAcross<1>(columnHigh[l], nextHigh)),
                         shiftedAcross<2>(columnHigh[l], nextHigh));
      lowest[l] = minOf(minOf(columnLow[l], shiftedAcross<1>(columnLow[l], nextLow)),
                        shiftedAcross<2>(columnLow[l], nextLow));
      columnHigh[l] = nextHigh;
      columnLow[l] = nextLow;
    }
    for (int layer = 1; layer + 1 < levels; ++layer) {
      const __m512 val = _mm512_maskz_loadu_ps(lanes, rows[layer][1] + c);
      __mmask16 maxima = _mm512_mask_cmp_ps_mask(lanes, val, positive, _CMP_GT_OQ);
      __mmask16 minima = _mm512_mask_cmp_ps_mask(lanes, val, negative, _CMP_LT_OQ);
      for (int l = layer - 1; l <= layer + 1; ++l) {
        maxima &= _mm512_cmp_ps_mask(val, highest[l], _CMP_GE_OQ);
        minima &= _mm512_cmp_ps_mask(val, lowest[l], _CMP_LE_OQ);
      }
      const unsigned found = static_cast<unsigned>(maxima | minima);
      unsigned char* out = flags[layer - 1] + (c - left) / 8;
      out[0] = static_cast<unsigned char>(found);
      out[1] = static_cast<unsigned char>(found >> 8);
    }
  }
}

enum class Refinement { Kept, Rejected, Escaped };

// Moves the extremum at (r, c, layer) to the sub-pixel maximum of the quadratic fit, at most five
// times, and applies the contrast and edge tests; fills the keypoint's position, octave, size and
// response in the first octave's frame.
Refinement refineExtremum(const OctaveBand& band, cv::KeyPoint& kpt, SiftCandidate& state,
                          const SiftSettings& settings) {
  int& layer = state.layer;
  int& r = state.row;
  int& c = state.column;
  const float imageScale = 1.f / 255;
  const float derivativeScale = imageScale * 0.5f;
  const float secondDerivativeScale = imageScale;
  const float crossDerivativeScale = imageScale * 0.25f;
  const int layers = settings.octaveLayers;
  const LevelRows& any = band.differenceWindow;

  float xi = 0, xr = 0, xc = 0, contrast = 0;
  int& i = state.step;
  for (; i < kRefinementSteps; ++i) {
    const auto img = [&](int y, int x) { return band.difference(layer, y, x); };
    const auto prev = [&](int y, int x) { return band.difference(layer - 1, y, x); };
    const auto next = [&](int y, int x) { return band.difference(layer + 1, y, x); };
    if (!any.holds(r - 1, r + 1, c - 1, c + 1)) return Refinement::Escaped;
    const cv::Vec3f dD((img(r, c + 1) - img(r, c - 1)) * derivativeScale,
                       (img(r + 1, c) - img(r - 1, c)) * derivativeScale,
                       (next(r, c) - prev(r, c)) * derivativeScale);
    const float v2 = img(r, c) * 2;
    const float dxx = (img(r, c + 1) + img(r, c - 1) - v2) * secondDerivativeScale;
    const float dyy = (img(r + 1, c) + img(r - 1, c) - v2) * secondDerivativeScale;
    const float dss = (next(r, c) + prev(r, c) - v2) * secondDerivativeScale;
    const float dxy =
        (img(r + 1, c + 1) - img(r + 1, c - 1) - img(r - 1, c + 1) + img(r - 1, c - 1)) *
        crossDerivativeScale;
    const float dxs =
        (next(r, c + 1) - next(r, c - 1) - prev(r, c + 1) + prev(r, c - 1)) * crossDerivativeScale;
    const float dys =
        (next(r + 1, c) - next(r - 1, c) - prev(r + 1, c) + prev(r - 1, c)) * crossDerivativeScale;
    const cv::Matx33f H(dxx, dxy, dxs, dxy, dyy, dys, dxs, dys, dss);
    const cv::Vec3f X = H.solve(dD, cv::DECOMP_LU);
    xi = -X[2];
    xr = -X[1];
    xc = -X[0];
    if (std::abs(xi) < 0.5f && std::abs(xr) < 0.5f && std::abs(xc) < 0.5f) break;
    if (std::abs(xi) > static_cast<float>(INT_MAX / 3) || std::abs(xr) > static_cast<float>(INT_MAX / 3) ||
        std::abs(xc) > static_cast<float>(INT_MAX / 3)) {
      return Refinement::Rejected;
    }
    c += cvRound(xc);
    r += cvRound(xr);
    layer += cvRound(xi);
    if (layer < 1 || layer > layers || c < kImageBorder || c >= any.cols - kImageBorder || r < kImageBorder ||
        r >= any.rows - kImageBorder) {
      return Refinement::Rejected;
    }
  }
  if (i >= kRefinementSteps) return Refinement::Rejected;

  const auto img = [&](int y, int x) { return band.difference(layer, y, x); };
  const auto prev = [&](int y, int x) { return band.difference(layer - 1, y, x); };
  const auto next = [&](int y, int x) { return band.difference(layer + 1, y, x); };
  const cv::Matx31f dD((img(r, c + 1) - img(r, c - 1)) * derivativeScale,
                       (img(r + 1, c) - img(r - 1, c)) * derivativeScale,
                       (next(r, c) - prev(r, c)) * derivativeScale);
  const float t = dD.dot(cv::Matx31f(xc, xr, xi));
  contrast = img(r, c) * imageScale + t * 0.5f;
  if (std::abs(contrast) * layers < settings.contrastThreshold) return Refinement::Rejected;

  // Principal curvatures from the trace and determinant of the spatial Hessian.
  const float v2 = img(r, c) * 2.f;
  const float dxx = (img(r, c + 1) + img(r, c - 1) - v2) * secondDerivativeScale;
  const float dyy = (img(r + 1, c) + img(r - 1, c) - v2) * secondDerivativeScale;
  const float dxy =
      (img(r + 1, c + 1) - img(r + 1, c - 1) - img(r - 1, c + 1) + img(r - 1, c - 1)) *
      crossDerivativeScale;
  const float tr = dxx + dyy;
  const float det = dxx * dyy - dxy * dxy;
  const float edge = settings.edgeThreshold;
  if (det <= 0 || tr * tr * edge >= (edge + 1) * (edge + 1) * det) return Refinement::Rejected;

  const int o = band.octave;
  kpt.pt.x = (c + xc) * (1 << o);
  kpt.pt.y = (r + xr) * (1 << o);
  kpt.octave = o + (layer << 8) + (cvRound((xi + 0.5) * 255) << 16);
  kpt.size = settings.sigma * powf(2.f, (layer + xi) / layers) * (1 << o) * 2;
  kpt.response = std::abs(contrast);
  return Refinement::Kept;
}

// The smoothed 36-bin histogram of gradient orientations around pt, weighted by magnitude and a
// Gaussian of `sigma`; returns its largest bin.
float orientationHistogram(const LevelRows& img, cv::Point pt, int radius, float sigma, float* hist,
                           GradientScratch& scratch) {
  const int n = kOrientationBins;
  const int window = (radius * 2 + 1) * (radius * 2 + 1);
  scratch.reserve(window, n + 4);
  float* X = scratch.x.data();
  float* Y = scratch.y.data();
  float* Ori = scratch.orientation.data();
  float* W = scratch.weight.data();
  float* Mag = X;
  float* temphist = scratch.histogram.data() + 2;
  const float expScale = -1.f / (2.f * sigma * sigma);
  for (int i = 0; i < n; ++i) temphist[i] = 0.f;

  int k = 0;
  for (int i = -radius; i <= radius; ++i) {
    const int y = pt.y + i;
    if (y <= 0 || y >= img.rows - 1) continue;
    const float* above = img.heldRow(y - 1);
    const float* here = img.heldRow(y);
    const float* below = img.heldRow(y + 1);
    for (int j = -radius; j <= radius; ++j) {
      const int x = pt.x + j;
      if (x <= 0 || x >= img.cols - 1) continue;
      const int h = x - img.firstColumn;  // held column
      X[k] = here[h + 1] - here[h - 1];
      Y[k] = above[h] - below[h];
      W[k] = (i * i + j * j) * expScale;
      ++k;
    }
  }
  const int len = k;
  cv::hal::exp32f(W, W, len);
  cv::hal::fastAtan2(Y, X, Ori, len, true);
  cv::hal::magnitude32f(X, Y, Mag, len);
  for (k = 0; k < len; ++k) {
    int bin = cvRound((n / 360.f) * Ori[k]);
    if (bin >= n) bin -= n;
    if (bin < 0) bin += n;
    temphist[bin] += W[k] * Mag[k];
  }

  temphist[-1] = temphist[n - 1];
  temphist[-2] = temphist[n - 2];
  temphist[n] = temphist[0];
  temphist[n + 1] = temphist[1];
  for (int i = 0; i < n; ++i) {
    hist[i] = (temphist[i - 2] + temphist[i + 2]) * (1.f / 16.f) + (temphist[i - 1] + temphist[i + 1]) * (4.f / 16.f) +
              temphist[i] * (6.f / 16.f);
  }
  float maxval = hist[0];
  for (int i = 1; i < n; ++i) maxval = std::max(maxval, hist[i]);
  return maxval;
}

}  // namespace

void unpackSiftOctave(const cv::KeyPoint& keypoint, int& octave, int& layer, float& scale) {
  octave = keypoint.octave & 255;
  layer = (keypoint.octave >> 8) & 255;
  octave = octave < 128 ? octave : (-128 | octave);
  scale = octave >= 0 ? 1.f / (1 << octave) : static_cast<float>(1 << -octave);
}

cv::KeyPoint inputFrameKeypoint(cv::KeyPoint keypoint, int firstOctave) {
  if (firstOctave < 0) {
    const float scale = 1.f / static_cast<float>(1 << -firstOctave);
    keypoint.octave = (keypoint.octave & ~255) | ((keypoint.octave + firstOctave) & 255);
    keypoint.pt *= scale;
    keypoint.size *= scale;
  }
  return keypoint;
}

namespace {

// True when `level` holds the square of the given radius (plus the gradients' one pixel) around
// (x, y), clipped to the level.
bool holdsAround(const LevelRows& level, int x, int y, int radius) {
  return level.holds(std::max(0, y - radius - 1), std::min(level.rows - 1, y + radius + 1),
                     std::max(0, x - radius - 1), std::min(level.cols - 1, x + radius + 1));
}

}  // namespace

bool processCandidate(const OctaveBand& band, SiftCandidate& candidate, const SiftSettings& settings,
                      const KeypointFilter& filter, BandKeypoints& out, ScanScratch& scratch) {
  cv::KeyPoint kpt;
  // A resumed candidate repeats the step it stopped at; the step it converged at converges again.
  const Refinement refinement = refineExtremum(band, kpt, candidate, settings);
  if (refinement == Refinement::Rejected) return true;
  if (refinement == Refinement::Escaped) return false;
  const int layer = candidate.layer, r = candidate.row, c = candidate.column;

  const LevelRows& level = band.gaussians[layer];
  const float octaveScale = kpt.size * 0.5f / (1 << band.octave);
  const int radius = cvRound(kOrientationRadius * octaveScale);
  if (!holdsAround(level, c, r, radius)) return false;

  // The descriptor reads the same level around the same point for every orientation.
  const cv::KeyPoint placed = inputFrameKeypoint(kpt, band.firstOctave);
  if (filter.mask && !filter.mask->empty() &&
      filter.mask->at<uchar>(static_cast<int>(placed.pt.y + 0.5f), static_cast<int>(placed.pt.x + 0.5f)) == 0) {
    return true;
  }
  int octave, packedLayer;
  float scale;
  unpackSiftOctave(placed, octave, packedLayer, scale);
  const cv::Point2f levelPoint(placed.pt.x * scale, placed.pt.y * scale);
  const float halfSize = placed.size * scale * 0.5f;
  if (filter.describe) {
    const int descriptorRadius = siftDescriptorRadius(halfSize, level.rows, level.cols);
    if (!holdsAround(level, cvRound(levelPoint.x), cvRound(levelPoint.y), descriptorRadius)) return false;
  }

  float hist[kOrientationBins];
  const int n = kOrientationBins;
  const float omax = orientationHistogram(level, cv::Point(c, r), radius, kOrientationSigmaFactor * octaveScale,
                                          hist, scratch.gradients);
  const float threshold = omax * kOrientationPeakRatio;
  for (int j = 0; j < n; ++j) {
    const int left = j > 0 ? j - 1 : n - 1;
    const int right = j < n - 1 ? j + 1 : 0;
    if (hist[j] > hist[left] && hist[j] > hist[right] && hist[j] >= threshold) {
      float bin = j + 0.5f * (hist[left] - hist[right]) / (hist[left] - 2 * hist[j] + hist[right]);
      bin = bin < 0 ? n + bin : bin >= n ? bin - n : bin;
      kpt.angle = 360.f - (360.f / n) * bin;
      if (std::abs(kpt.angle - 360.f) < FLT_EPSILON) kpt.angle = 0.f;
      out.keypoints.push_back(kpt);
      if (filter.describe) {
        float angle = 360.f - kpt.angle;
        if (std::abs(angle - 360.f) < FLT_EPSILON) angle = 0.f;
        const std::size_t at = out.descriptors.size();
        out.descriptors.resize(at + kSiftDescriptorLength);
        siftDescriptor(level, levelPoint, angle, halfSize, out.descriptors.data() + at, scratch.gradients);
      }
    }
  }
  return true;
}

void findExtrema(const OctaveBand& band, cv::Rect area, const SiftSettings& settings, const ColumnSpan* spans,
                 std::vector<SiftCandidate>& found, ScanScratch& scratch) {
  const float threshold = static_cast<float>(cvFloor(0.5 * settings.contrastThreshold / settings.octaveLayers * 255));
  const LevelRows& window = band.differenceWindow;
  const int top = std::max(area.y, kImageBorder), bottom = std::min(area.y + area.height, window.rows - kImageBorder);
  const int left = std::max(area.x, kImageBorder), right = std::min(area.x + area.width, window.cols - kImageBorder);
  if (left >= right || top >= bottom) return;
  CV_Assert(window.holds(top - 1, bottom, left - 1, right));
  const int layers = settings.octaveLayers, levels = layers + 2;
  static const bool wide = mayUse(VectorInstructions::Avx512), vector = mayUse(VectorInstructions::Avx2);
  const auto markExtrema = vector ? markExtremaVector : markExtremaPlain;
  // The columns searched in row r, and those of the differences' row y that the search reads.
  const auto searched = [&](int r) {
    ColumnSpan span{left, right};
    if (spans) {
      span.left = std::max(span.left, spans[r].left);
      span.right = std::min(span.right, spans[r].right);
    }
    return span;
  };
  const auto read = [&](int y) {
    ColumnSpan span{window.cols, 0};
    for (int r = std::max(top, y - 1); r <= std::min(bottom - 1, y + 1); ++r) {
      const ColumnSpan s = searched(r);
      if (s.left >= s.right) continue;
      span.left = std::min(span.left, s.left - 1);
      span.right = std::max(span.right, s.right + 1);
    }
    return span;
  };

  // Per difference: three rows in a ring (row y in slot y mod 3), and (without the widest registers)
  // the 3 x 3 ranges of the row being scanned.
  const std::size_t width = static_cast<std::size_t>(window.cols) + 1;
  // Grown only, as the windows' working memory is.
  const std::size_t differences = 3 * static_cast<std::size_t>(levels) * width;
  const std::size_t ranges = (2 * static_cast<std::size_t>(levels) + 2) * width;
  if (scratch.differences.size() < differences) scratch.differences.resize(differences);
  if (scratch.ranges.size() < ranges) scratch.ranges.resize(ranges);
  const std::size_t flagRow = width / 8 + 1;  // bytes of one layer's marks
  if (scratch.flags.size() < static_cast<std::size_t>(layers) * flagRow) {
    scratch.flags.resize(static_cast<std::size_t>(layers) * flagRow);
  }
  const auto differenceRow = [&](int level, int y) {
    return scratch.differences.data() + (static_cast<std::size_t>(level) * 3 + static_cast<std::size_t>(y % 3)) * width;
  };
  // Every difference of row y over columns [from, to).
  const auto computeColumns = [&](int y, int from, int to) {
    if (from >= to) return;
    for (int l = 0; l < levels; ++l) {
      const float* lower = band.gaussians[l].heldRow(y) - band.gaussians[l].firstColumn;
      const float* upper = band.gaussians[l + 1].heldRow(y) - band.gaussians[l + 1].firstColumn;
      subtractRow(upper, lower, differenceRow(l, y), from, to);
    }
  };
  const auto computeRow = [&](int y) {
    const ColumnSpan span = read(y);
    computeColumns(y, span.left, span.right);
  };
  float* highest[16];
  float* lowest[16];
  CV_Assert(levels <= 16);
  for (int l = 0; l < levels; ++l) {
    highest[l] = scratch.ranges.data() + static_cast<std::size_t>(l) * width;
    lowest[l] = scratch.ranges.data() + static_cast<std::size_t>(levels + l) * width;
  }
  float* columnHigh = scratch.ranges.data() + 2 * static_cast<std::size_t>(levels) * width;
  float* columnLow = columnHigh + width;

  // Row by row, in strips of columns: the next row's differences, the 3 x 3 ranges of every
  // difference once, then each layer against its neighbours, while the strip's rows are in the
  // first-level cache; the candidates of the row then by layer and column.
  computeRow(top - 1);
  computeRow(top);
  for (int r = top; r < bottom; ++r) {
    const ColumnSpan span = searched(r);
    if (span.left >= span.right) {
      computeRow(r + 1);
      continue;
    }
    // The next row's differences are read one column around the searched ones, and maybe further
    // for the rows after it.
    const ColumnSpan next = read(r + 1);
    computeColumns(r + 1, next.left, span.left - 1);
    computeColumns(r + 1, span.right + 1, next.right);
    for (int from = span.left; from < span.right; from += kStripColumns) {
      const int to = std::min(span.right, from + kStripColumns);
      computeColumns(r + 1, from - 1, to + 1);
      unsigned char* layerFlags[16];
      for (int layer = 1; layer <= layers; ++layer) {
        layerFlags[layer - 1] =
            scratch.flags.data() + static_cast<std::size_t>(layer - 1) * flagRow + (from - span.left) / 8;
      }
      if (wide) {
        const float* rows[16][3];
        for (int l = 0; l < levels; ++l) {
          rows[l][0] = differenceRow(l, r - 1);
          rows[l][1] = differenceRow(l, r);
          rows[l][2] = differenceRow(l, r + 1);
        }
        markRowExtremaWide(rows, levels, from, to, threshold, layerFlags);
        continue;
      }
      for (int l = 0; l < levels; ++l) {
        squareRanges(differenceRow(l, r - 1), differenceRow(l, r), differenceRow(l, r + 1), from, to, highest[l],
                     lowest[l], columnHigh, columnLow);
      }
      for (int layer = 1; layer <= layers; ++layer) {
        const float* high[3] = {highest[layer - 1], highest[layer], highest[layer + 1]};
        const float* low[3] = {lowest[layer - 1], lowest[layer], lowest[layer + 1]};
        markExtrema(differenceRow(layer, r), high, low, from, to, threshold, layerFlags[layer - 1]);
      }
    }
    const int flagBytes = (span.right - span.left + 7) / 8;
    for (int layer = 1; layer <= layers; ++layer) {
      const unsigned char* flags = scratch.flags.data() + static_cast<std::size_t>(layer - 1) * flagRow;
      for (int k = 0; k < flagBytes; ++k) {
        for (unsigned bits = flags[k]; bits != 0; bits &= bits - 1) {
          found.push_back(SiftCandidate{span.left + 8 * k + __builtin_ctz(bits), r, layer, 0});
        }
      }
    }
  }
}

}  // namespace veldor
