#pragma once
// How one visit looks apart from its geometry: the camera's exposure, colour balance, contrast,
// uneven illumination and vignetting, blur and sensor noise, and the anatomy that changed since the
// other visit (vessel calibre, small bright and dark lesions).

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldor::tools {

/// A small round lesion in retina coordinates (radians): bright (exudate-like) or dark (a haemorrhage).
struct Lesion {
  cv::Point2d centre;
  double radius = 0.01;
  bool bright = true;
};

/// The look of one visit. The defaults are the plain synthetic camera's.
struct VisitLook {
  double gain = 1.0;                        // overall exposure
  cv::Vec3d channelGain{1.0, 1.0, 1.0};     // colour balance, B G R
  double gamma = 1.0;                       // contrast: out = 255·(in/255)^gamma
  double vignetting = 0.35;                 // darkening at the rim of the field of view (0..1)
  double vignettingPower = 3.0;             // how late the darkening sets in
  cv::Point2d illuminationOffset{0.0, 0.0}; // brightest point off the principal point, fraction of the radius
  double blurSigma = 0.7;                   // optical blur, pixels at 512²; scaled with the image size
  double noiseSigma = 2.0;                  // grey levels
  double arteryCalibre = 1.0;               // vessel widths relative to the other visit
  double veinCalibre = 1.0;
  std::vector<Lesion> lesions;
};

/// Returns a visit look drawn from `rng`: exposure 0.8..1.15, colour balance ±6 %, gamma 0.85..1.2,
/// vignetting 0.2..0.55 with power 2..4, illumination off-centre by up to 0.25 of the radius, blur
/// 0.6..1.1, noise 1.5..4 grey levels. `strength` (0..1) scales every departure from the plain look.
inline VisitLook drawVisitLook(cv::RNG& rng, double strength) {
  auto towards = [strength](double plain, double drawn) { return plain + strength * (drawn - plain); };
  VisitLook look;
  look.gain = towards(1.0, rng.uniform(0.8, 1.15));
  for (int c = 0; c < 3; ++c) look.channelGain[c] = towards(1.0, rng.uniform(0.94, 1.06));
  look.gamma = towards(1.0, rng.uniform(0.85, 1.2));
  look.vignetting = towards(0.35, rng.uniform(0.2, 0.55));
  look.vignettingPower = towards(3.0, rng.uniform(2.0, 4.0));
  const double angle = rng.uniform(0.0, 6.283185307179586);
  const double offset = strength * rng.uniform(0.0, 0.25);
  look.illuminationOffset = {offset * std::cos(angle), offset * std::sin(angle)};
  look.blurSigma = towards(0.7, rng.uniform(0.6, 1.1));
  look.noiseSigma = towards(2.0, rng.uniform(1.5, 4.0));
  return look;
}

/// Adds the anatomical changes of a follow-up visit to `look`: vessel calibres scaled by 0.8..1.25
/// (arteries and veins apart) and 3..8 lesions of 0.004..0.012 radians radius, bright or dark,
/// scattered within `window` (retina coordinates, radians) away from the optic disc at `disc`.
inline void drawAnatomicalChange(cv::RNG& rng, const cv::Rect2d& window, cv::Point2d disc, VisitLook& look) {
  look.arteryCalibre = rng.uniform(0.8, 1.25);
  look.veinCalibre = rng.uniform(0.8, 1.25);
  const int count = rng.uniform(3, 9);
  for (int i = 0; i < count; ++i) {
    Lesion lesion;
    for (int attempt = 0; attempt < 20; ++attempt) {
      lesion.centre = {rng.uniform(window.x, window.x + window.width), rng.uniform(window.y, window.y + window.height)};
      if (cv::norm(lesion.centre - disc) > 0.08) break;
    }
    lesion.radius = rng.uniform(0.004, 0.012);
    lesion.bright = rng.uniform(0, 2) == 0;
    look.lesions.push_back(lesion);
  }
}

/// Returns `colour` (BGR, 0..255) with the lesions of `look` at retina point (u, v) painted over it,
/// each with a soft rim.
inline cv::Vec3f paintLesions(const cv::Vec3f& colour, double u, double v, const VisitLook& look) {
  cv::Vec3f painted = colour;
  for (const Lesion& lesion : look.lesions) {
    const double d = std::hypot(u - lesion.centre.x, v - lesion.centre.y);
    if (d > lesion.radius * 2.0) continue;
    const float weight = static_cast<float>(1.0 / (1.0 + std::exp((d - lesion.radius) / (0.15 * lesion.radius))));
    const cv::Vec3f tint = lesion.bright ? cv::Vec3f(120.0f, 205.0f, 240.0f) : cv::Vec3f(22.0f, 26.0f, 95.0f);
    painted = painted * (1.0f - weight) + tint * weight;
  }
  return painted;
}

/// Returns the camera's brightness factor at pixel (x, y): the vignetting of `look` about its
/// illumination centre, the principal point (cx, cy) moved by the offset; `rim` is the field of
/// view's radius in pixels.
inline double illumination(const VisitLook& look, double x, double y, double cx, double cy, double rim) {
  const double rho = std::hypot(x - cx - look.illuminationOffset.x * rim, y - cy - look.illuminationOffset.y * rim) / rim;
  return 1.0 - look.vignetting * std::pow(std::min(1.2, rho), look.vignettingPower);
}

/// Returns `colour` (BGR, 0..255) as the camera of `look` records it before noise: gain, colour
/// balance, then contrast.
inline cv::Vec3f exposeColour(const cv::Vec3f& colour, double brightness, const VisitLook& look) {
  cv::Vec3f out;
  for (int c = 0; c < 3; ++c) {
    const double value = std::clamp(colour[c] * brightness * look.gain * look.channelGain[c] / 255.0, 0.0, 1.0);
    out[c] = static_cast<float>(255.0 * std::pow(value, look.gamma));
  }
  return out;
}

}  // namespace veldor::tools
