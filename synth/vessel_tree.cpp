/*
 * Grows a random retinal vessel tree as short straight segments. Each branch steps forward,
 * turning by a decaying curvature plus noise and thinning slightly. At random intervals it spawns
 * a child by recursion and continues with the width left by Murray's law. generateVesselTree
 * starts four trunks each for arteries and veins near the optic disc. One RNG runs through the
 * whole recursion, so the tree depends only on the seed and the layout.
 */
#include "synth/vessel_tree.h"

namespace veldor::tools {

void detail::growBranch(Branch branch, bool artery, const RetinaLayout& layout, cv::RNG& rng,
                std::vector<VesselSegment>& segments) {
  constexpr double kStep = 0.004;
  // This is the arc length left before the next branch point, in radians.
  double untilBranch = rng.uniform(0.07, 0.15);
  // The integer draw gives 0 or 1, mapped to side -1 or +1.
  int side = rng.uniform(0, 2) * 2 - 1;
  // At most 2000 steps of 0.004 cap a single branch at 8 radians of length.
  for (int steps = 0; steps < 2000; ++steps) {
    branch.heading += branch.curvature * kStep + rng.gaussian(0.035);
    // Curvature halves in about 140 steps, since 0.995^140 ≈ 0.496.
    branch.curvature *= 0.995;
    const cv::Point2d next = branch.position + kStep * cv::Point2d(std::cos(branch.heading), std::sin(branch.heading));
    segments.push_back({branch.position, next, branch.width, artery});
    branch.position = next;
    branch.width *= 0.9985;
    const double polar = std::hypot(next.x, next.y);
    // A branch ends once it is thinner than minWidth or beyond maxRadius; its last segment is
    // still kept.
    if (branch.width < layout.minWidth || polar > layout.maxRadius) return;
    if (cv::norm(next - layout.fovea) < layout.foveaRadius * 1.3) return;  // the avascular zone stays clear
    untilBranch -= kStep;
    if (untilBranch > 0.0) continue;
    // Deeper branches split less often; at depth 5 the interval doubles.
    untilBranch = rng.uniform(0.07, 0.15) * (1.0 + branch.depth * 0.2);
    // Murray's law: parent³ = child³ + continuation³.
    const double childWidth = branch.width * rng.uniform(0.4, 0.75);
    // A parent of width 1 with a child of 0.6 continues at cbrt(1 - 0.216) ≈ 0.922.
    const double rest = std::cbrt(branch.width * branch.width * branch.width - childWidth * childWidth * childWidth);
    if (childWidth >= layout.minWidth) {
      // The child leaves 0.45 to 1.0 radians to the current side, with a random initial curvature.
      Branch child{next, branch.heading + side * rng.uniform(0.45, 1.0), rng.gaussian(1.5), childWidth,
                   branch.depth + 1};
      growBranch(child, artery, layout, rng, segments);
    }
    branch.width = rest;
    branch.heading -= side * rng.uniform(0.05, 0.2);
    // The side flips with probability 0.7, so successive children mostly alternate.
    side = rng.uniform(0.0, 1.0) < 0.7 ? -side : side;
  }
}

std::vector<VesselSegment> generateVesselTree(unsigned seed, const RetinaLayout& layout) {
  cv::RNG rng(0x5EED0000ull + seed);
  std::vector<VesselSegment> segments;
  constexpr double kPi = 3.14159265358979323846;
  // heading, curvature: the temporal arcades leave upwards/downwards and bend towards -u around the fovea.
  const double starts[4][2] = {{-0.52 * kPi, -2.6}, {0.52 * kPi, 2.6}, {-0.3 * kPi, 1.2}, {0.3 * kPi, -1.2}};
  for (int tree = 0; tree < 2; ++tree) {
    const bool artery = tree == 0;
    const double trunk = artery ? 0.0068 : 0.0088;
    for (const auto& start : starts) {
      // Arteries start 0.08 radians one way and veins 0.08 the other, so the two trees begin apart
      // and later cross.
      const double heading = start[0] + rng.uniform(-0.12, 0.12) + (artery ? 0.08 : -0.08);
      // Trunks start a quarter of the disc radius out from the disc centre, along their heading.
      const cv::Point2d offset = layout.discRadius * 0.25 * cv::Point2d(std::cos(heading), std::sin(heading));
      detail::Branch branch{layout.disc + offset, heading, start[1] * rng.uniform(0.85, 1.15),
                            trunk * rng.uniform(0.9, 1.1), 0};
      detail::growBranch(branch, artery, layout, rng, segments);
    }
  }
  return segments;
}

}  // namespace veldor::tools
