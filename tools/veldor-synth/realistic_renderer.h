#pragma once
// Imaging the synthetic retina through the true optics: every field-of-view pixel is cast through the
// lens, the eye's optics and onto the bulged retina, shaded by the retina (with the visit's anatomy)
// and recorded by the visit's camera (illumination, exposure, blur, noise).

#include "tools/veldor-synth/fundus_renderer.h"
#include "tools/veldor-synth/true_optics.h"
#include "tools/veldor-synth/visit_look.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace veldor::tools {

/// Returns the retina coordinates (u, v) in radians of a world point (as retinaCoordinates does).
inline cv::Point2d retinaCoordinate(const cv::Vec3d& X) {
  const double lateral = std::hypot(X[0], X[1]);
  const double polar = std::atan2(lateral, X[2]);
  const double scale = lateral > 0.0 ? polar / lateral : 0.0;
  return {X[0] * scale, X[1] * scale};
}

/// Returns the vessel layers of `segments` with artery and vein widths scaled by the visit's calibres.
inline VesselTexture visitVesselTexture(std::vector<VesselSegment> segments, const VisitLook& look,
                                        const cv::Rect2d& window, double texelsPerRadian) {
  for (VesselSegment& segment : segments) segment.width *= segment.artery ? look.arteryCalibre : look.veinCalibre;
  return renderVesselTexture(segments, window, texelsPerRadian);
}

/// Returns the CV_8UC3 BGR image of the retina (`layout`, `choroid`, vessel layers `vessels`) taken by
/// `camera` through `optics` onto the eye `eye`, looking as `look` says; black outside `mask`.
/// Noise is drawn from `noiseSeed`.
inline cv::Mat renderRealisticImage(const RetinaLayout& layout, const ChoroidPattern& choroid,
                                    const VesselTexture& vessels, const PosedCamera& camera, const EyeQuadric& eye,
                                    const TrueOptics& optics, const VisitLook& look, const cv::Mat& mask,
                                    std::uint64_t noiseSeed) {
  cv::Mat shaded(mask.size(), CV_32FC3, cv::Scalar::all(0));
  const double rim = std::max(1.0, fieldOfViewRadius(std::min(mask.rows, mask.cols)));
  cv::parallel_for_(cv::Range(0, mask.rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const uchar* inside = mask.ptr<uchar>(y);
      cv::Vec3f* out = shaded.ptr<cv::Vec3f>(y);
      for (int x = 0; x < mask.cols; ++x) {
        if (inside[x] != 255) continue;
        const cv::Vec3d X = castImagePixel({double(x), double(y)}, camera, eye, optics);
        if (!std::isfinite(X[0])) continue;
        const cv::Point2d uv = retinaCoordinate(X);
        const float tx = static_cast<float>((uv.x - vessels.origin.x) * vessels.texelsPerRadian);
        const float ty = static_cast<float>((uv.y - vessels.origin.y) * vessels.texelsPerRadian);
        cv::Vec3f colour = shadeRetina(uv.x, uv.y, sampleCoverage(vessels.arteries, tx, ty),
                                       sampleCoverage(vessels.veins, tx, ty), layout, choroid);
        colour = paintLesions(colour, uv.x, uv.y, look);
        out[x] = exposeColour(colour, illumination(look, x, y, camera.cx, camera.cy, rim), look);
      }
    }
  });
  cv::GaussianBlur(shaded, shaded, cv::Size(), look.blurSigma * std::sqrt(mask.cols / 512.0));
  if (look.noiseSigma > 0.0) {
    cv::Mat noise(shaded.size(), CV_32FC3);
    cv::RNG rng(noiseSeed);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0.0), cv::Scalar::all(look.noiseSigma));
    shaded += noise;
  }
  cv::Mat image;
  shaded.convertTo(image, CV_8UC3);
  image.setTo(cv::Scalar::all(0), mask != 255);
  return image;
}

}  // namespace veldor::tools
