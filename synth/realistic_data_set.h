#pragma once
// A realistic synthetic data set: the retina imaged through optics veldor's model lacks (lens
// distortion, retinal bulges, the eye's own ray bending), the test cameras swung to a wanted overlap,
// every visit with its own look and, for anatomical change, vessel calibres and lesions changed in the
// test views. The true point pairs and control points go through the same optics as the pictures.

#include "synth/realistic_pose.h"
#include "synth/realistic_renderer.h"
#include "synth/synthetic_views.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace veldor::tools {

/// Returns the seed of one random stream of a data set: `stream` names what it draws, `seed` is the
/// data set's and `index` the image's. Mixed by splitmix64, because cv::RNG started from neighbouring
/// states draws nearly the same first numbers, so consecutive seeds would give alike pairs.
std::uint64_t streamSeed(std::uint64_t stream, std::uint64_t seed, std::uint64_t index);

/// What a class of pairs varies: the range of the overlap, how far each visit's look departs from the
/// plain camera (0..1), and whether the test views show anatomical change.
struct PairClassSettings {
  double minOverlap = 0.3;
  double maxOverlap = 0.9;
  double lookStrength = 1.0;
  bool anatomicalChange = true;
  bool ownTestLens = false;  // the test views come from another device with a lens of its own
};

/// Returns the settings of a pair class: S large overlap (70..90 %), P small overlap (30..55 %), A
/// large overlap with anatomical change and a milder difference of illumination, D large overlap with the
/// test views taken by another device, M (mixed) 30..90 % with every change.
PairClassSettings pairClassSettings(char pairClass);

/// Returns the optics of a data set drawn from `rng`: k1 in [-0.10, -0.03] unless `fixedK1` is a
/// number, a ray bending of -0.1..0.1 rad⁻², and 2..4 retinal bulges within 0.6 radians of the
/// posterior pole whose heights add up to 1.5..3 % of the radius.
TrueOptics drawTrueOptics(cv::RNG& rng, double fixedK1);

/// Returns the true pairs of the N x 2 `referencePixels`: each is cast from the reference camera
/// through `optics` onto the retina and found in the test camera through its lens; kept when both pixels
/// lie within `rim` pixels of their camera's principal point and within the image.
/// Draws into `optics` what belongs to the device: k2 in [0, 0.05] (unless given), the field-of-view
/// disc's offset from the image centre, up to 3 % of the image's `size` in a drawn direction (unless
/// given), and for a class whose test views come from another device that device's own k1 and k2.
void drawDevice(cv::RNG& rng, const RealisticOptions& realistic, const PairClassSettings& settings, int size,
                TrueOptics& optics);

TruePairs opticalCorrespondences(const cv::Mat& referencePixels, const PosedCamera& reference,
                                 const PosedCamera& test, const EyeQuadric& eye, const TrueOptics& optics,
                                 double rim);

/// Returns the retina window (radians) a camera sees through `optics`, from a grid of its field of
/// view (`rim` pixels about the principal point), widened by `margin`; empty when no ray hits the eye.
cv::Rect2d retinaWindowThroughOptics(const PosedCamera& camera, const EyeQuadric& eye, const TrueOptics& optics,
                               double rim, double margin);

/// Returns the realistic data set of `options` (options.realistic.enabled): deterministic for the
/// options, seed included. Test cameras without a --pose are swung to an overlap drawn from the
/// class's range (or options.realistic.overlap).
SyntheticDataSet generateRealisticDataSet(const SynthOptions& options);

}  // namespace veldor::tools
