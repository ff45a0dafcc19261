#include "imaging/contrast_equalisation.h"

#include "imaging/plane_allocation.h"
#include "imaging/vector_instructions.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

// The blending loop is also written for AVX2 (without fused multiply-adds, which would round
// differently), chosen by vectorInstructions().
#if defined(__GNUC__) && defined(__x86_64__)
#define VELDOR_HAVE_AVX2_GATHERS 1
#include <immintrin.h>
#else
#define VELDOR_HAVE_AVX2_GATHERS 0
#endif

namespace veldor {
namespace {

constexpr int kLevels = 256;
// Output rows a thread blends at a time.
constexpr int kRowsPerChunk = 32;

cv::Mat libraryEqualisation(const cv::Mat& image, int channel, double clipLimit, cv::Size tiles);
void blendRow(const int* levels, int cols, const int* first, const int* second, const float* weight,
              const float* complement, const float* above, const float* below, float up, float down,
              std::uint8_t* out);
void tileLookup(const cv::Mat& image, int channel, cv::Rect tile, int clipLimit, float lutScale, float* lut);

}  // namespace

cv::Mat equaliseContrast(const cv::Mat& image, int channel, double clipLimit, cv::Size tiles) {
  CV_Assert(image.depth() == CV_8U && channel >= 0 && channel < image.channels());
  CV_Assert(tiles.width > 0 && tiles.height > 0);
  if (image.empty() || image.cols % tiles.width != 0 || image.rows % tiles.height != 0) {
    return libraryEqualisation(image, channel, clipLimit, tiles);
  }
  const int tilesX = tiles.width;
  const int tilesY = tiles.height;
  const cv::Size tileSize(image.cols / tilesX, image.rows / tilesY);
  const int tileArea = tileSize.area();
  // The library's arithmetic, rounding included: the clip limit per histogram bin, the scale from a
  // cumulative count to a grey level, and the blending weights in single precision.
  const float lutScale = static_cast<float>(kLevels - 1) / tileArea;
  int limit = 0;
  if (clipLimit > 0.0) limit = std::max(static_cast<int>(clipLimit * tileArea / kLevels), 1);
  // The tables' grey levels in float (exactly), read four times a pixel.
  std::vector<float> luts(static_cast<std::size_t>(tilesX) * tilesY * kLevels);

  const int cols = image.cols;
  std::vector<int> first(cols), second(cols);  // per column: the lookup tables of its two tiles
  std::vector<float> weight(cols), complement(cols);
  const float inverseWidth = 1.0f / tileSize.width;
  for (int x = 0; x < cols; ++x) {
    const float position = x * inverseWidth - 0.5f;
    const int left = cvFloor(position);
    weight[x] = position - left;
    complement[x] = 1.0f - weight[x];
    first[x] = std::max(left, 0) * kLevels;
    second[x] = std::min(left + 1, tilesX - 1) * kLevels;
  }

  cv::Mat out = allocatePlane(image.size(), CV_8UC1);
  const int channels = image.channels();
  const float inverseHeight = 1.0f / tileSize.height;
  const int chunks = (image.rows + kRowsPerChunk - 1) / kRowsPerChunk;
#pragma omp parallel
  {
#pragma omp for schedule(dynamic)
    for (int tile = 0; tile < tilesX * tilesY; ++tile) {
      const cv::Rect area((tile % tilesX) * tileSize.width, (tile / tilesX) * tileSize.height, tileSize.width,
                          tileSize.height);
      tileLookup(image, channel, area, limit, lutScale, luts.data() + static_cast<std::size_t>(tile) * kLevels);
    }
    std::vector<int> levels(cols);  // the channel of one row
#pragma omp for schedule(dynamic)
    for (int chunk = 0; chunk < chunks; ++chunk) {
      for (int y = chunk * kRowsPerChunk; y < std::min(image.rows, (chunk + 1) * kRowsPerChunk); ++y) {
        const float position = y * inverseHeight - 0.5f;
        const int top = cvFloor(position);
        const float down = position - top;
        const float up = 1.0f - down;
        const float* above = luts.data() + static_cast<std::size_t>(std::max(top, 0)) * tilesX * kLevels;
        const float* below = luts.data() + static_cast<std::size_t>(std::min(top + 1, tilesY - 1)) * tilesX * kLevels;
        const std::uint8_t* in = image.ptr<std::uint8_t>(y) + channel;
        for (int x = 0; x < cols; ++x) levels[x] = in[x * channels];
        blendRow(levels.data(), cols, first.data(), second.data(), weight.data(), complement.data(), above, below,
                 up, down, out.ptr<std::uint8_t>(y));
      }
    }
  }
  return out;
}

namespace {

// The library's CLAHE of the channel, for images whose size the tile grid does not divide (it extends
// them by reflection first).
cv::Mat libraryEqualisation(const cv::Mat& image, int channel, double clipLimit, cv::Size tiles) {
  cv::Mat grey;
  if (image.channels() > 1) {
    cv::extractChannel(image, grey, channel);
  } else {
    grey = image.clone();
  }
  if (grey.empty()) return grey;
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(clipLimit, tiles);
  clahe->apply(grey, grey);
  return grey;
}

// Writes one output row: each pixel's grey level looked up in the four nearest tiles' tables (columns'
// tables first and second, rows above and below) and blended as the library blends them, in the same
// order of single-precision operations, then rounded to the nearest level (halves to even). A blend of
// levels lies within 0..255.
void blendRowPlain(const int* levels, int cols, const int* first, const int* second, const float* weight,
                   const float* complement, const float* above, const float* below, float up, float down,
                   std::uint8_t* out) {
  for (int x = 0; x < cols; ++x) {
    const int a = first[x] + levels[x];
    const int b = second[x] + levels[x];
    const float blended =
        (above[a] * complement[x] + above[b] * weight[x]) * up + (below[a] * complement[x] + below[b] * weight[x]) * down;
    out[x] = cv::saturate_cast<std::uint8_t>(blended);
  }
}

#if VELDOR_HAVE_AVX2_GATHERS
// blendRowPlain eight pixels at a time with gathered lookups: the same operations, each rounded alone
// (no fused multiply-adds), and the same rounding to a level.
__attribute__((target("avx2"))) void blendRowWide(const int* levels, int cols, const int* first, const int* second,
                                                  const float* weight, const float* complement, const float* above,
                                                  const float* below, float up, float down, std::uint8_t* out) {
  const __m256 upWeight = _mm256_set1_ps(up);
  const __m256 downWeight = _mm256_set1_ps(down);
  int x = 0;
  for (; x + 8 <= cols; x += 8) {
    const __m256i level = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + x));
    const __m256i a = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x)), level);
    const __m256i b = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x)), level);
    const __m256 c = _mm256_loadu_ps(complement + x);
    const __m256 w = _mm256_loadu_ps(weight + x);
    const __m256 top = _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(above, a, 4), c),
                                     _mm256_mul_ps(_mm256_i32gather_ps(above, b, 4), w));
    const __m256 bottom = _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(below, a, 4), c),
                                        _mm256_mul_ps(_mm256_i32gather_ps(below, b, 4), w));
    const __m256 blended = _mm256_add_ps(_mm256_mul_ps(top, upWeight), _mm256_mul_ps(bottom, downWeight));
    const __m256i rounded = _mm256_cvtps_epi32(blended);  // to nearest, halves to even
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  blendRowPlain(levels + x, cols - x, first + x, second + x, weight + x, complement + x, above, below, up, down,
                out + x);
}
#endif

// blendRowWide where the processor has AVX2, else blendRowPlain.
void blendRow(const int* levels, int cols, const int* first, const int* second, const float* weight,
              const float* complement, const float* above, const float* below, float up, float down,
              std::uint8_t* out) {
#if VELDOR_HAVE_AVX2_GATHERS
  static const bool wide = mayUse(VectorInstructions::Avx2);
  if (wide) {
    blendRowWide(levels, cols, first, second, weight, complement, above, below, up, down, out);
    return;
  }
#endif
  blendRowPlain(levels, cols, first, second, weight, complement, above, below, up, down, out);
}

// Writes the lookup table of one tile: its histogram, clipped at clipLimit with the excess spread over
// all levels (the remainder one level at a time at even steps), accumulated and scaled to grey levels.
void tileLookup(const cv::Mat& image, int channel, cv::Rect tile, int clipLimit, float lutScale, float* lut) {
  int histogram[kLevels] = {};
  const int channels = image.channels();
  for (int y = tile.y; y < tile.y + tile.height; ++y) {
    const std::uint8_t* in = image.ptr<std::uint8_t>(y) + tile.x * channels + channel;
    for (int x = 0; x < tile.width; ++x) ++histogram[in[x * channels]];
  }
  if (clipLimit > 0) {
    int clipped = 0;
    for (int& count : histogram) {
      if (count > clipLimit) {
        clipped += count - clipLimit;
        count = clipLimit;
      }
    }
    const int batch = clipped / kLevels;
    int residual = clipped - batch * kLevels;
    for (int& count : histogram) count += batch;
    if (residual != 0) {
      const int residualStep = std::max(kLevels / residual, 1);
      for (int i = 0; i < kLevels && residual > 0; i += residualStep, --residual) ++histogram[i];
    }
  }
  int sum = 0;
  for (int i = 0; i < kLevels; ++i) {
    sum += histogram[i];
    lut[i] = cv::saturate_cast<std::uint8_t>(sum * lutScale);  // a grey level, held as a float
  }
}

}  // namespace
}  // namespace veldor
