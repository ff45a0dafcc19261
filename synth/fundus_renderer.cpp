/*
 * Renders a synthetic retina into a camera image. Each mask pixel is cast onto the eye, mapped to
 * retina coordinates and shaded with vessel coverage sampled from the artery and vein textures,
 * then darkened toward the rim. The whole image is then blurred, given noise and clipped to the
 * mask. visibleRetinaWindow and textureDensity size the texture that this sampling reads.
 */
#include "synth/fundus_renderer.h"

namespace veldor::tools {

float sampleCoverage(const cv::Mat& texture, float x, float y) {
  // The negated test also rejects NaN, and stopping one texel short of the last column and row
  // keeps the x0 + 1 and y0 + 1 reads in bounds.
  if (!(x >= 0.0f && y >= 0.0f && x < texture.cols - 1 && y < texture.rows - 1)) return 0.0f;
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const float fx = x - x0, fy = y - y0;
  const uchar* top = texture.ptr<uchar>(y0) + x0;
  const uchar* bottom = texture.ptr<uchar>(y0 + 1) + x0;
  const float value = (top[0] * (1 - fx) + top[1] * fx) * (1 - fy) + (bottom[0] * (1 - fx) + bottom[1] * fx) * fy;
  return value / 255.0f;
}

cv::Rect2d visibleRetinaWindow(const CameraModel& camera, const EyePose& pose, const cv::Mat& mask,
                               double margin) {
  cv::Mat coarse = maskPixels(mask);
  cv::Mat sampled;
  // Every seventh mask pixel is enough to bound the window and keeps the ray casting cheap.
  for (int i = 0; i < coarse.rows; i += 7) sampled.push_back(coarse.row(i));
  if (sampled.empty()) return {};
  const cv::Mat uv = retinaCoordinates(castPixelsToEye(sampled, camera, pose));
  double minU = 1e9, minV = 1e9, maxU = -1e9, maxV = -1e9;
  for (int i = 0; i < uv.rows; ++i) {
    const float u = uv.at<float>(i, 0), v = uv.at<float>(i, 1);
    if (std::isnan(u) || std::isnan(v)) continue;
    minU = std::min<double>(minU, u), maxU = std::max<double>(maxU, u);
    minV = std::min<double>(minV, v), maxV = std::max<double>(maxV, v);
  }
  // Bounds that never moved mean no sampled ray gave finite coordinates.
  if (maxU < minU) return {};
  return {minU - margin, minV - margin, maxU - minU + 2 * margin, maxV - minV + 2 * margin};
}

double textureDensity(const CameraModel& camera) {
  const double focalPixels = camera.focalLength / camera.pixelSize;
  const double depth = camera.lensToCorneaDistance + 24.0;  // to the far wall of the nominal eye
  // Example: focal length 10 and pixel size 0.005 give 2000 pixels; with lensToCorneaDistance 36
  // the depth is 60 and the density 1.5·2000·12/60 = 600.
  return 1.5 * focalPixels * 12.0 / depth;
}

cv::Mat renderFundusImage(const SyntheticRetina& retina, const CameraModel& camera, const EyePose& pose,
                          const cv::Mat& mask, double noiseSigma, std::uint64_t noiseSeed) {
  const cv::Mat pixels = maskPixels(mask);
  const cv::Mat uv = retinaCoordinates(castPixelsToEye(pixels, camera, pose));
  cv::Mat image(camera.rows, camera.cols, CV_8UC3, cv::Scalar::all(0));
  cv::Mat shaded(camera.rows, camera.cols, CV_32FC3, cv::Scalar::all(0));
  const VesselTexture& vessels = retina.vessels;
  const double cx = camera.cols / 2, cy = camera.rows / 2;
  // Floored at 1 so a tiny image (fieldOfViewRadius(4) = 0) cannot divide by zero.
  const double rimRadius = std::max(1.0, fieldOfViewRadius(std::min(camera.rows, camera.cols)));
  cv::parallel_for_(cv::Range(0, pixels.rows), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const int x = static_cast<int>(pixels.at<float>(i, 0)), y = static_cast<int>(pixels.at<float>(i, 1));
      const float u = uv.at<float>(i, 0), v = uv.at<float>(i, 1);
      if (std::isnan(u) || std::isnan(v)) continue;
      const float tx = static_cast<float>((u - vessels.origin.x) * vessels.texelsPerRadian);
      const float ty = static_cast<float>((v - vessels.origin.y) * vessels.texelsPerRadian);
      cv::Vec3f colour = shadeRetina(u, v, sampleCoverage(vessels.arteries, tx, ty),
                                     sampleCoverage(vessels.veins, tx, ty), retina.layout, retina.choroid);
      // Vignetting of the fundus camera: the rim of the field of view is darker.
      const double rho = std::hypot(x - cx, y - cy) / rimRadius;
      // The factor is 1 at the centre, about 0.956 at half the radius and 0.65 at the rim and
      // beyond.
      colour *= static_cast<float>(1.0 - 0.35 * std::pow(std::min(1.0, rho), 3.0));
      shaded.at<cv::Vec3f>(y, x) = colour;
    }
  });
  cv::GaussianBlur(shaded, shaded, cv::Size(), 0.7);
  if (noiseSigma > 0.0) {
    cv::Mat noise(shaded.size(), CV_32FC3);
    cv::RNG rng(noiseSeed);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0.0), cv::Scalar::all(noiseSigma));
    shaded += noise;
  }
  shaded.convertTo(image, CV_8UC3);
  // Blur and noise spill past the disc, so everything outside the mask is set back to black;
  // convertTo has already clipped values to 0..255.
  image.setTo(cv::Scalar::all(0), mask != 255);
  return image;
}

}  // namespace veldor::tools
