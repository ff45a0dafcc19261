#include "imaging/surf.h"

#include "imaging/surf_integral.h"
#include "imaging/surf_orientation.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace veldor {

namespace {

// Box filters of octave o, layer l have lobes of 2^(o+1)·(l+1) + 1 pixels and side L = 3·lobe
// (9, 15, 21, 27 in the first octave, 15, 27, 39, 51 in the second, …): every side is odd, so every
// filter is centred on a pixel, and each octave samples every 2^o pixels.
int lobeOf(int octave, int layer) { return (2 << octave) * (layer + 1) + 1; }

struct ResponseLayer {
  cv::Mat determinant;  // CV_32F on the octave's grid; 0 where the filter leaves the image
  int half = 0;         // (L - 1) / 2
};

ResponseLayer hessianLayer(const IntegralImage& integral, int lobe, int step, int gridRows, int gridCols);
void findExtrema(const std::vector<ResponseLayer>& layers, int octave, int step, int rows, int cols,
                 float threshold, std::vector<cv::KeyPoint>& keypoints);
bool interpolate(const std::vector<ResponseLayer>& layers, int layer, int r, int c, cv::Vec3d& offset);

}  // namespace

IntegralImage makeIntegralImage(const cv::Mat& image) {
  cv::Mat gray;
  if (image.channels() == 3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  else if (image.channels() == 4) cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
  else gray = image;
  CV_Assert(gray.type() == CV_8UC1);
  IntegralImage integral;
  integral.rows = gray.rows;
  integral.cols = gray.cols;
  integral.sums = cv::Mat::zeros(gray.rows + 1, gray.cols + 1, CV_32S);
  for (int y = 0; y < gray.rows; ++y) {
    const uchar* pixels = gray.ptr<uchar>(y);
    const auto* above = reinterpret_cast<const std::uint32_t*>(integral.sums.ptr<int>(y));
    auto* out = reinterpret_cast<std::uint32_t*>(integral.sums.ptr<int>(y + 1));
    std::uint32_t rowSum = 0;
    for (int x = 0; x < gray.cols; ++x) {
      rowSum += pixels[x];
      out[x + 1] = above[x + 1] + rowSum;  // modulo 2³²
    }
  }
  return integral;
}

std::vector<cv::KeyPoint> detectSurf(const cv::Mat& image, const cv::Mat& mask, const SurfParameters& parameters) {
  std::vector<cv::KeyPoint> keypoints;
  if (image.empty()) return keypoints;
  const IntegralImage integral = makeIntegralImage(image);
  const int layerCount = parameters.octaveLayers + 2;
  for (int octave = 0; octave < parameters.octaves; ++octave) {
    if (3 * lobeOf(octave, layerCount - 1) > std::min(integral.rows, integral.cols)) break;
    const int step = 1 << octave;
    const int gridRows = (integral.rows - 1) / step + 1;
    const int gridCols = (integral.cols - 1) / step + 1;
    std::vector<ResponseLayer> layers;
    for (int layer = 0; layer < layerCount; ++layer) {
      layers.push_back(hessianLayer(integral, lobeOf(octave, layer), step, gridRows, gridCols));
    }
    findExtrema(layers, octave, step, integral.rows, integral.cols, static_cast<float>(parameters.hessianThreshold), keypoints);
  }
  if (!mask.empty()) cv::KeyPointsFilter::runByPixelsMask(keypoints, mask);
  for (cv::KeyPoint& keypoint : keypoints) {
    keypoint.angle = parameters.upright
                         ? 0.0f
                         : dominantOrientation(integral, keypoint.pt.x, keypoint.pt.y, surfScale(keypoint.size));
  }
  return keypoints;
}

namespace {

// det(H) ≈ Dxx·Dyy − (0.9·Dxy)² with every box response divided by the filter area L².
ResponseLayer hessianLayer(const IntegralImage& integral, int lobe, int step, int gridRows, int gridCols) {
  ResponseLayer layer;
  const int side = 3 * lobe;
  layer.half = (side - 1) / 2;
  layer.determinant = cv::Mat::zeros(gridRows, gridCols, CV_32F);
  const int half = layer.half;
  const int arm = lobe - 1;            // half width of the Dxx/Dyy boxes across their lobes
  const int middle = (lobe - 1) / 2;   // half length of the middle lobe
  const float inverseArea = 1.0f / static_cast<float>(side * side);
#pragma omp parallel for schedule(static)
  for (int r = 0; r < gridRows; ++r) {
    const int y = r * step;
    if (y - half < 0 || y + half >= integral.rows) continue;
    float* out = layer.determinant.ptr<float>(r);
    for (int c = 0; c < gridCols; ++c) {
      const int x = c * step;
      if (x - half < 0 || x + half >= integral.cols) continue;
      const float dyy = integral.box(x - arm, y - half, x + arm, y + half) -
                        3.0f * integral.box(x - arm, y - middle, x + arm, y + middle);
      const float dxx = integral.box(x - half, y - arm, x + half, y + arm) -
                        3.0f * integral.box(x - middle, y - arm, x + middle, y + arm);
      const float dxy = integral.box(x + 1, y + 1, x + lobe, y + lobe) + integral.box(x - lobe, y - lobe, x - 1, y - 1) -
                        integral.box(x + 1, y - lobe, x + lobe, y - 1) - integral.box(x - lobe, y + 1, x - 1, y + lobe);
      const float nxx = dxx * inverseArea, nyy = dyy * inverseArea, nxy = dxy * inverseArea;
      out[c] = nxx * nyy - 0.81f * nxy * nxy;
    }
  }
  return layer;
}

// Keeps the grid points of the inner layers above the threshold and above their 26 neighbours in
// position and scale, refined to sub-sample position and scale by a quadratic fit.
void findExtrema(const std::vector<ResponseLayer>& layers, int octave, int step, int rows, int cols,
                 float threshold, std::vector<cv::KeyPoint>& keypoints) {
  const int gridRows = layers[0].determinant.rows;
  const int gridCols = layers[0].determinant.cols;
  for (int layer = 1; layer + 1 < static_cast<int>(layers.size()); ++layer) {
    // The largest neighbouring filter must lie in the image around every neighbour.
    const int half = layers[layer + 1].half;
    for (int r = 1; r + 1 < gridRows; ++r) {
      if ((r - 1) * step - half < 0 || (r + 1) * step + half >= rows) continue;
      for (int c = 1; c + 1 < gridCols; ++c) {
        if ((c - 1) * step - half < 0 || (c + 1) * step + half >= cols) continue;
        const float value = layers[layer].determinant.at<float>(r, c);
        if (!(value > threshold)) continue;
        bool isMaximum = true;
        for (int l = layer - 1; l <= layer + 1 && isMaximum; ++l) {
          for (int dr = -1; dr <= 1 && isMaximum; ++dr) {
            const float* row = layers[l].determinant.ptr<float>(r + dr);
            for (int dc = -1; dc <= 1; ++dc) {
              if ((l != layer || dr != 0 || dc != 0) && row[c + dc] >= value) {
                isMaximum = false;
                break;
              }
            }
          }
        }
        if (!isMaximum) continue;
        cv::Vec3d offset;
        if (!interpolate(layers, layer, r, c, offset)) continue;
        const float lobe = static_cast<float>(lobeOf(octave, layer) + offset[2] * (2 << octave));
        keypoints.emplace_back(static_cast<float>((c + offset[0]) * step), static_cast<float>((r + offset[1]) * step),
                               3.0f * lobe, -1.0f, value, octave, -1);
      }
    }
  }
}

// Solves H·offset = −g for the quadratic through the 3 x 3 x 3 neighbourhood (grid units, layers);
// false when the fit is singular or the peak lies a whole sample or more away.
bool interpolate(const std::vector<ResponseLayer>& layers, int layer, int r, int c, cv::Vec3d& offset) {
  auto v = [&](int l, int dr, int dc) { return static_cast<double>(layers[l].determinant.at<float>(r + dr, c + dc)); };
  const double centre = v(layer, 0, 0);
  const cv::Vec3d gradient((v(layer, 0, 1) - v(layer, 0, -1)) / 2.0, (v(layer, 1, 0) - v(layer, -1, 0)) / 2.0,
                           (v(layer + 1, 0, 0) - v(layer - 1, 0, 0)) / 2.0);
  const double dxx = v(layer, 0, 1) + v(layer, 0, -1) - 2.0 * centre;
  const double dyy = v(layer, 1, 0) + v(layer, -1, 0) - 2.0 * centre;
  const double dss = v(layer + 1, 0, 0) + v(layer - 1, 0, 0) - 2.0 * centre;
  const double dxy = (v(layer, 1, 1) - v(layer, 1, -1) - v(layer, -1, 1) + v(layer, -1, -1)) / 4.0;
  const double dxs = (v(layer + 1, 0, 1) - v(layer + 1, 0, -1) - v(layer - 1, 0, 1) + v(layer - 1, 0, -1)) / 4.0;
  const double dys = (v(layer + 1, 1, 0) - v(layer + 1, -1, 0) - v(layer - 1, 1, 0) + v(layer - 1, -1, 0)) / 4.0;
  const cv::Matx33d hessian(dxx, dxy, dxs, dxy, dyy, dys, dxs, dys, dss);
  cv::Vec3d solution;
  if (!cv::solve(hessian, -gradient, solution, cv::DECOMP_LU)) return false;
  for (int k = 0; k < 3; ++k) {
    if (!(std::abs(solution[k]) < 1.0)) return false;
  }
  offset = solution;
  return true;
}

}  // namespace

}  // namespace veldor
