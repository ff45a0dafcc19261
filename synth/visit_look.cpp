/*
 * Draws and applies the appearance of one visit. drawVisitLook draws gain, channel gains, gamma,
 * off-centre vignetting, blur and noise, scaled by a strength. drawAnatomicalChange adds vessel
 * calibres and lesions. paintLesions, illumination and exposeColour are per-pixel maps that read
 * the drawn look. The draw functions take RNG values in a fixed order, so one seed reproduces a
 * visit.
 */
#include "synth/visit_look.h"

namespace veldor::tools {

VisitLook drawVisitLook(cv::RNG& rng, double strength) {
  // towards blends the plain value with the drawn one; strength 0.5 with a draw of 1.1 gives 1.05.
  // Every draw happens even at strength 0, so the RNG advances the same way.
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

void drawAnatomicalChange(cv::RNG& rng, const cv::Rect2d& window, cv::Point2d disc, VisitLook& look) {
  look.arteryCalibre = rng.uniform(0.8, 1.25);
  look.veinCalibre = rng.uniform(0.8, 1.25);
  // The integer draw excludes its upper bound, giving 3 to 8 lesions.
  const int count = rng.uniform(3, 9);
  for (int i = 0; i < count; ++i) {
    Lesion lesion;
    // Up to 20 tries keep a lesion at least 0.08 from the disc; if all fail, the last centre is
    // kept anyway.
    for (int attempt = 0; attempt < 20; ++attempt) {
      lesion.centre = {rng.uniform(window.x, window.x + window.width), rng.uniform(window.y, window.y + window.height)};
      if (cv::norm(lesion.centre - disc) > 0.08) break;
    }
    lesion.radius = rng.uniform(0.004, 0.012);
    lesion.bright = rng.uniform(0, 2) == 0;
    look.lesions.push_back(lesion);
  }
}

cv::Vec3f paintLesions(const cv::Vec3f& colour, double u, double v, const VisitLook& look) {
  cv::Vec3f painted = colour;
  for (const Lesion& lesion : look.lesions) {
    const double d = std::hypot(u - lesion.centre.x, v - lesion.centre.y);
    // Beyond twice the radius the weight is about 1/(1 + e^6.67) ≈ 0.0013, so those lesions are
    // skipped.
    if (d > lesion.radius * 2.0) continue;
    // The logistic edge gives weight 0.5 at d = radius and near 1 inside.
    const float weight = static_cast<float>(1.0 / (1.0 + std::exp((d - lesion.radius) / (0.15 * lesion.radius))));
    const cv::Vec3f tint = lesion.bright ? cv::Vec3f(120.0f, 205.0f, 240.0f) : cv::Vec3f(22.0f, 26.0f, 95.0f);
    // Each lesion blends over the colour left by the earlier ones.
    painted = painted * (1.0f - weight) + tint * weight;
  }
  return painted;
}

double illumination(const VisitLook& look, double x, double y, double cx, double cy, double rim) {
  // The illumination centre is offset by illuminationOffset times the rim radius, so rho is
  // measured in rim units.
  const double rho = std::hypot(x - cx - look.illuminationOffset.x * rim, y - cy - look.illuminationOffset.y * rim) / rim;
  // rho is capped at 1.2; with vignetting 0.35, power 3 and rho 1, brightness is 0.65.
  return 1.0 - look.vignetting * std::pow(std::min(1.2, rho), look.vignettingPower);
}

cv::Vec3f exposeColour(const cv::Vec3f& colour, double brightness, const VisitLook& look) {
  cv::Vec3f out;
  for (int c = 0; c < 3; ++c) {
    // The value is scaled to [0, 1] and clamped before the gamma, then scaled back to 0 to 255.
    const double value = std::clamp(colour[c] * brightness * look.gain * look.channelGain[c] / 255.0, 0.0, 1.0);
    out[c] = static_cast<float>(255.0 * std::pow(value, look.gamma));
  }
  return out;
}

}  // namespace veldor::tools
