#pragma once
// A random retinal vessel tree in retina coordinates: arteries and veins leave the optic disc in four
// arcades, curve around the fovea and branch with widths shrinking by Murray's law; the two trees cross.

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace veldor::tools {

/// Retina coordinates (u, v) in radians: the polar angle from the posterior pole (+z) times the
/// direction of the point around it; u grows with image x, v with image y of the reference camera.
struct RetinaLayout {
  cv::Point2d fovea{-0.10, 0.01};
  cv::Point2d disc{0.145, -0.005};
  double discRadius = 0.047;
  double foveaRadius = 0.035;
  double maxRadius = 1.1;      // vessels stop beyond this polar angle
  double minWidth = 0.0017;    // thinnest vessel drawn, radians
};

/// One straight piece of a vessel, widths in radians.
struct VesselSegment {
  cv::Point2d from;
  cv::Point2d to;
  double width = 0.0;
  bool artery = true;
};

namespace detail {

struct Branch {
  cv::Point2d position;
  double heading;    // radians, image convention (0 = +u, pi/2 = +v)
  double curvature;  // radians of heading per radian of length
  double width;
  int depth;
};

void growBranch(Branch branch, bool artery, const RetinaLayout& layout, cv::RNG& rng,
                std::vector<VesselSegment>& segments);

}  // namespace detail

/// Returns the segments of the vessel tree of `seed`: four arteries and four veins leave the disc
/// (superior and inferior temporal arcades around the fovea, superior and inferior nasal), each
/// branching until its width falls below layout.minWidth. Deterministic for a seed.
std::vector<VesselSegment> generateVesselTree(unsigned seed, const RetinaLayout& layout);

}  // namespace veldor::tools
