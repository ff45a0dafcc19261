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
VisitLook drawVisitLook(cv::RNG& rng, double strength);

/// Adds the anatomical changes of a follow-up visit to `look`: vessel calibres scaled by 0.8..1.25
/// (arteries and veins apart) and 3..8 lesions of 0.004..0.012 radians radius, bright or dark,
/// scattered within `window` (retina coordinates, radians) away from the optic disc at `disc`.
void drawAnatomicalChange(cv::RNG& rng, const cv::Rect2d& window, cv::Point2d disc, VisitLook& look);

/// Returns `colour` (BGR, 0..255) with the lesions of `look` at retina point (u, v) painted over it,
/// each with a soft rim.
cv::Vec3f paintLesions(const cv::Vec3f& colour, double u, double v, const VisitLook& look);

/// Returns the camera's brightness factor at pixel (x, y): the vignetting of `look` about its
/// illumination centre, the principal point (cx, cy) moved by the offset; `rim` is the field of
/// view's radius in pixels.
double illumination(const VisitLook& look, double x, double y, double cx, double cy, double rim);

/// Returns `colour` (BGR, 0..255) as the camera of `look` records it before noise: gain, colour
/// balance, then contrast.
cv::Vec3f exposeColour(const cv::Vec3f& colour, double brightness, const VisitLook& look);

}  // namespace veldor::tools
