#pragma once
// Imaging the synthetic retina through the true optics: every field-of-view pixel is cast through the
// lens, the eye's optics and onto the bulged retina, shaded by the retina (with the visit's anatomy)
// and recorded by the visit's camera (illumination, exposure, blur, noise).

#include "synth/fundus_renderer.h"
#include "synth/true_optics.h"
#include "synth/visit_look.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace veldor::tools {

/// Returns the retina coordinates (u, v) in radians of a world point (as retinaCoordinates does).
cv::Point2d retinaCoordinate(const cv::Vec3d& X);

/// Returns the vessel layers of `segments` with artery and vein widths scaled by the visit's calibres.
VesselTexture visitVesselTexture(std::vector<VesselSegment> segments, const VisitLook& look,
                                 const cv::Rect2d& window, double texelsPerRadian);

/// Returns the CV_8UC3 BGR image of the retina (`layout`, `choroid`, vessel layers `vessels`) taken by
/// `camera` through `optics` onto the eye `eye`, looking as `look` says; black outside `mask`.
/// Noise is drawn from `noiseSeed`.
cv::Mat renderRealisticImage(const RetinaLayout& layout, const ChoroidPattern& choroid,
                             const VesselTexture& vessels, const PosedCamera& camera, const EyeQuadric& eye,
                             const TrueOptics& optics, const VisitLook& look, const cv::Mat& mask,
                             std::uint64_t noiseSeed);

}  // namespace veldor::tools
