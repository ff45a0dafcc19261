#pragma once
// The retina as a colour function of the point on the eye: retina coordinates of eye points, the
// vessel layers drawn into a texture over a window of retina coordinates, and the shading of a pixel
// (orange-red fundus with choroidal mottling, a bright optic disc with its cup, a dark fovea, vessels).

#include "synth/vessel_tree.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace veldor::tools {

/// Returns N x 2 CV_32F retina coordinates (u, v) in radians of N x 4 eye points: the polar angle of
/// the direction from the eye centre, measured from +z, times the unit direction of (x, y).
/// NaN points give NaN coordinates.
cv::Mat retinaCoordinates(const cv::Mat& eyePoints);

/// Vessel layers of the retina over a window of retina coordinates: texel (col, row) is the point
/// origin + (col, row) / texelsPerRadian. 8-bit coverage 0..255 for arteries and veins apart.
struct VesselTexture {
  cv::Mat arteries;
  cv::Mat veins;
  cv::Point2d origin;
  double texelsPerRadian = 1.0;
};

/// Returns the vessel layers of `segments` drawn anti-aliased over the retina window `window`
/// (radians) at `texelsPerRadian`.
VesselTexture renderVesselTexture(const std::vector<VesselSegment>& segments, const cv::Rect2d& window,
                                  double texelsPerRadian);

/// Fine fundus mottling: a fixed sum of plane waves of `seed`, in about -1..1, at retina point (u, v).
struct ChoroidPattern {
  double frequency[12][2];
  double phase[12];

  explicit ChoroidPattern(unsigned seed) {
    cv::RNG rng(0xC0401D00ull + seed);
    for (int k = 0; k < 12; ++k) {
      const double angle = rng.uniform(0.0, 3.14159265358979);
      const double wavenumber = 2.0 * 3.14159265358979 / rng.uniform(0.012, 0.09);
      frequency[k][0] = wavenumber * std::cos(angle);
      frequency[k][1] = wavenumber * std::sin(angle);
      phase[k] = rng.uniform(0.0, 6.28318530717959);
    }
  }

  double operator()(double u, double v) const {
    double sum = 0.0;
    for (int k = 0; k < 12; ++k) sum += std::sin(frequency[k][0] * u + frequency[k][1] * v + phase[k]);
    return sum / 3.5;
  }
};

/// Returns the BGR colour (0..255 floats) of the retina at (u, v) radians, given the vessel coverages
/// (0..1) sampled there.
cv::Vec3f shadeRetina(double u, double v, float arteryCover, float veinCover, const RetinaLayout& layout,
                      const ChoroidPattern& choroid);

}  // namespace veldor::tools
