/*
 * Renders realistic fundus images. Each mask pixel is cast through the camera and optics onto the
 * eye, turned into retina angle coordinates, shaded from the vessel texture and the retina layout,
 * given lesions, and exposed under the visit's illumination. The whole image is then blurred,
 * given noise, converted to 8 bits and blackened outside the mask. visitVesselTexture scales the
 * widths for one visit before the texture is drawn.
 */
#include "synth/realistic_renderer.h"

namespace veldor::tools {

cv::Point2d retinaCoordinate(const cv::Vec3d& X) {
  const double lateral = std::hypot(X[0], X[1]);
  const double polar = std::atan2(lateral, X[2]);
  // On the axis lateral is 0, so the scale is set to 0 to avoid 0/0. Example: X = (1, 0, 1) gives
  // lateral 1, polar π/4, (u, v) ≈ (0.785, 0).
  const double scale = lateral > 0.0 ? polar / lateral : 0.0;
  return {X[0] * scale, X[1] * scale};
}

VesselTexture visitVesselTexture(std::vector<VesselSegment> segments, const VisitLook& look,
                                 const cv::Rect2d& window, double texelsPerRadian) {
  // The segments are taken by value, so scaling them leaves the caller's vector unchanged.
  for (VesselSegment& segment : segments) segment.width *= segment.artery ? look.arteryCalibre : look.veinCalibre;
  return renderVesselTexture(segments, window, texelsPerRadian);
}

cv::Mat renderRealisticImage(const RetinaLayout& layout, const ChoroidPattern& choroid,
                             const VesselTexture& vessels, const PosedCamera& camera, const EyeQuadric& eye,
                             const TrueOptics& optics, const VisitLook& look, const cv::Mat& mask,
                             std::uint64_t noiseSeed) {
  cv::Mat shaded(mask.size(), CV_32FC3, cv::Scalar::all(0));
  // The rim is at least one pixel, so the illumination never sees a zero radius.
  const double rim = std::max(1.0, fieldOfViewRadius(std::min(mask.rows, mask.cols)));
  // Rows are split across threads; each writes only its own rows of `shaded`.
  cv::parallel_for_(cv::Range(0, mask.rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const uchar* inside = mask.ptr<uchar>(y);
      cv::Vec3f* out = shaded.ptr<cv::Vec3f>(y);
      for (int x = 0; x < mask.cols; ++x) {
        // Pixels whose mask value is not 255 stay black.
        if (inside[x] != 255) continue;
        const cv::Vec3d X = castImagePixel({double(x), double(y)}, camera, eye, optics);
        // A ray that misses gives non-finite coordinates; the pixel is left black.
        if (!std::isfinite(X[0])) continue;
        const cv::Point2d uv = retinaCoordinate(X);
        // Texel coordinates are the retina angle offset from the texture origin and scaled to
        // texels.
        const float tx = static_cast<float>((uv.x - vessels.origin.x) * vessels.texelsPerRadian);
        const float ty = static_cast<float>((uv.y - vessels.origin.y) * vessels.texelsPerRadian);
        cv::Vec3f colour = shadeRetina(uv.x, uv.y, sampleCoverage(vessels.arteries, tx, ty),
                                       sampleCoverage(vessels.veins, tx, ty), layout, choroid);
        colour = paintLesions(colour, uv.x, uv.y, look);
        out[x] = exposeColour(colour, illumination(look, x, y, camera.cx, camera.cy, rim), look);
      }
    }
  });
  // The blur sigma grows with the square root of the width over 512: 1024 columns multiply it by
  // about 1.41. The blur also spreads black from outside the mask inward.
  cv::GaussianBlur(shaded, shaded, cv::Size(), look.blurSigma * std::sqrt(mask.cols / 512.0));
  if (look.noiseSigma > 0.0) {
    cv::Mat noise(shaded.size(), CV_32FC3);
    // The same seed gives the same noise image.
    cv::RNG rng(noiseSeed);
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0.0), cv::Scalar::all(look.noiseSigma));
    shaded += noise;
  }
  cv::Mat image;
  // convertTo rounds and saturates to 0..255, so noise cannot wrap around.
  shaded.convertTo(image, CV_8UC3);
  // Re-blackens outside the mask, where the blur and noise left values.
  image.setTo(cv::Scalar::all(0), mask != 255);
  return image;
}

}  // namespace veldor::tools
