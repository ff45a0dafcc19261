/*
 * Builds the retina's look in angle coordinates. retinaCoordinates maps eye points to (u, v), the
 * polar angle along the point's azimuth. renderVesselTexture draws segments into separate 8-bit
 * artery and vein layers over a window of those coordinates, for renderers to sample. shadeRetina
 * lays background, macula, disc, cup, veins and arteries in that order, each blended over the
 * layers before it.
 */
#include "synth/retina_texture.h"

namespace veldor::tools {

cv::Mat retinaCoordinates(const cv::Mat& eyePoints) {
  cv::Mat uv(eyePoints.rows, 2, CV_32F);
  for (int i = 0; i < eyePoints.rows; ++i) {
    const float* p = eyePoints.ptr<float>(i);
    const double x = p[0], y = p[1], z = p[2];
    const double lateral = std::hypot(x, y);
    // The polar angle is measured from +z: (0, 1, 0) gives polar π/2, so (u, v) ≈ (0, 1.571).
    const double polar = std::atan2(lateral, z);
    const double scale = lateral > 0.0 ? polar / lateral : 0.0;
    uv.at<float>(i, 0) = static_cast<float>(x * scale);
    uv.at<float>(i, 1) = static_cast<float>(y * scale);
  }
  return uv;
}

VesselTexture renderVesselTexture(const std::vector<VesselSegment>& segments, const cv::Rect2d& window,
                                  double texelsPerRadian) {
  VesselTexture texture;
  texture.origin = window.tl();
  texture.texelsPerRadian = texelsPerRadian;
  // The +1 keeps a texel at the far edge: width 0.5 rad at 1000 texels/rad gives 501 columns.
  const int cols = static_cast<int>(std::ceil(window.width * texelsPerRadian)) + 1;
  const int rows = static_cast<int>(std::ceil(window.height * texelsPerRadian)) + 1;
  texture.arteries = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(0));
  texture.veins = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(0));
  constexpr int kShift = 4;  // sub-texel precision of the drawn end points
  // With shift 4, cv::line reads coordinates as fixed point with 4 fractional bits, hence the
  // factor 16.
  const double toFixed = texelsPerRadian * (1 << kShift);
  // Segments are kept by their start point alone, within a 0.05 rad margin. A segment starting
  // just outside still draws its inner part, and cv::line clips whatever leaves the image.
  const cv::Rect2d inflated(window.x - 0.05, window.y - 0.05, window.width + 0.1, window.height + 0.1);
  for (const VesselSegment& segment : segments) {
    if (!inflated.contains(segment.from)) continue;
    const cv::Point a(cvRound((segment.from.x - window.x) * toFixed), cvRound((segment.from.y - window.y) * toFixed));
    const cv::Point b(cvRound((segment.to.x - window.x) * toFixed), cvRound((segment.to.y - window.y) * toFixed));
    // Thickness is at least one texel: width 0.003 rad at 1000 texels/rad gives 3.
    const int thickness = std::max(1, static_cast<int>(std::lround(segment.width * texelsPerRadian)));
    cv::line(segment.artery ? texture.arteries : texture.veins, a, b, cv::Scalar(255), thickness, cv::LINE_AA, kShift);
  }
  // Vessels are round tubes: soften their walls a little.
  const double sigma = std::max(0.6, 0.0006 * texelsPerRadian);
  // Sigma is at least 0.6 texel and otherwise 0.0006 of the resolution: 2000 texels/rad gives 1.2.
  cv::GaussianBlur(texture.arteries, texture.arteries, cv::Size(), sigma);
  cv::GaussianBlur(texture.veins, texture.veins, cv::Size(), sigma);
  return texture;
}

cv::Vec3f shadeRetina(double u, double v, float arteryCover, float veinCover, const RetinaLayout& layout,
                      const ChoroidPattern& choroid) {
  const cv::Point2d point(u, v);
  // Background: orange-red, darker away from the posterior pole, with mottling.
  const double polar = std::hypot(u, v);
  // The pattern lies in about ±1, so it shifts brightness by about ±3.5%.
  const double mottle = 1.0 + 0.035 * choroid(u, v);
  // Falloff runs from 1 at the pole to 0.75 once polar² · 2 reaches 1, about 0.707 rad.
  const double falloff = 1.0 - 0.25 * std::min(1.0, polar * polar * 2.0);
  cv::Vec3f colour(38.0f, 88.0f, 205.0f);
  colour *= static_cast<float>(mottle * falloff);
  // Fovea and macula: darker, a broad pigmented zone and a small pit.
  const double fovea2 = std::pow(cv::norm(point - layout.fovea), 2.0);
  // Two Gaussians darken the macula: a broad one (sigma 0.06 rad, depth 22%) and a pit (sigma half
  // the fovea radius, depth 30%), 52% together at the fovea.
  const double macula = 0.22 * std::exp(-fovea2 / (2.0 * 0.06 * 0.06)) +
                        0.30 * std::exp(-fovea2 / (2.0 * layout.foveaRadius * layout.foveaRadius * 0.25));
  colour *= static_cast<float>(1.0 - macula);
  // Optic disc: yellowish with a soft rim, and a paler cup.
  const double discDistance = cv::norm(point - layout.disc);
  const double rimWidth = 0.006;
  // Logistic edges reach 0.5 at the disc radius (scale 0.0021 rad) and at 0.45 of it for the cup
  // (scale 0.0036 rad).
  const double disc = 1.0 / (1.0 + std::exp((discDistance - layout.discRadius) / (rimWidth * 0.35)));
  const double cup = 1.0 / (1.0 + std::exp((discDistance - 0.45 * layout.discRadius) / (rimWidth * 0.6)));
  const cv::Vec3f discColour(110.0f, 190.0f, 245.0f), cupColour(200.0f, 235.0f, 252.0f);
  colour = colour * static_cast<float>(1.0 - disc) + discColour * static_cast<float>(disc);
  colour = colour * static_cast<float>(1.0 - cup) + cupColour * static_cast<float>(cup);
  // Vessels: veins darker and bluer than arteries; arteries cross over veins.
  const cv::Vec3f veinColour(30.0f, 34.0f, 112.0f), arteryColour(34.0f, 52.0f, 150.0f);
  // Coverage is capped at 1 and opacity at 0.9 for veins and 0.85 for arteries, so some background
  // always shows.
  const float vein = std::min(1.0f, veinCover) * 0.9f, artery = std::min(1.0f, arteryCover) * 0.85f;
  colour = colour * (1.0f - vein) + veinColour * vein;
  // Arteries blend after veins, so they lie on top where the two cross.
  colour = colour * (1.0f - artery) + arteryColour * artery;
  return colour;
}

}  // namespace veldor::tools
