#pragma once
// The settings of one registration: the RANSAC start, the swarm search's stages, the refinement and the
// lens, each as a plain record with its own check. The defaults are the tuned values of the method.

#include "geometry/lens_distortion.h"
#include "pose/particle_swarm.h"
#include "pose/ransac_initialisation.h"
#include "pose/search_range.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace veldor {

/// One stage of the swarm search.
struct SearchStage {
  int generations = 0;
  int particles = 0;   // per swarm
  PoseBox ranges{};  // the stage's box about the pose the stage before found
};

/// The swarm search: its stages, run `swarms` times from fresh RANSAC starts; the best run is kept.
struct SearchStagesOptions {
  std::vector<SearchStage> stages;  // none: the RANSAC start is the result
  int swarms = 1;
  float keptFraction = 1.0f;     // fraction of the correspondences the trimmed objective keeps, in (0, 1]
  bool printProgress = true;     // progress blocks of each swarm and the RANSAC start's pose, to the progress stream

  /// Returns why the search cannot run with these settings (empty when it can).
  std::string validate() const;
};

/// The least-squares refinement on the pixel error after each swarm run.
struct RefinementOptions {
  bool enabled = false;
  // The box the refinement may move within about the search's pose (the first stage's): the search's
  // objective and the pixel error can prefer different ends of the valley along which camera turn and
  // shift trade off.
  PoseBox ranges{};
  // With this many correspondences or fewer, the kept solution's refinement tries more valley starts,
  // each refined in full, and starts from the initial eye as well.
  int fewCorrespondences = 40;
  double inlierScales = 3.0;  // a correspondence within this many loss scales agrees (few correspondences)

  /// Returns why the refinement cannot run with these settings (empty when it can).
  std::string validate() const;
};

/// The cameras' lenses: known, or estimated by the refinement.
struct LensOptions {
  bool known = false;  // knownLens is the lens of both cameras (with perCamera, of the reference camera)
  Lens knownLens;
  int coefficients = 1;          // coefficients estimated per lens: 1 (k1) or 2 (k1 and k2)
  bool perCamera = false;        // the test camera has a lens of its own, estimated
  bool choosePerCamera = false;  // each test image chooses one lens for both cameras or a lens per camera
  int passes = 6;                // searches at most, each on the correspondences corrected for the lens measured last
  // A lens that moves no pixel of the field of view by more than this fraction of its radius from the
  // lens the search used has settled: nothing to search again.
  double settledDisplacement = 0.002;
  int ransacStartRounds = 4;  // measures of the lens at the RANSAC start at most

  /// Returns why the lens cannot be handled with these settings (empty when it can).
  std::string validate() const;
};

/// Everything one registration is run with.
struct RegistrationOptions {
  cv::Mat initialEyeRadii;  // 1x3 CV_32F: A, B, C of the eye the search starts from
  RansacOptions ransac;     // its initialEyeRadii and keptFraction follow the fields above and the search's
  SearchStagesOptions search;
  RefinementOptions refinement;
  LensOptions lens;
  std::optional<std::uint32_t> seed;  // every random draw derived from it; empty: from the clock
  PsoSettings pso;                    // how the stages run (backend, seed source, output: else `progress`)
  std::ostream* progress = nullptr;   // progress lines as they happen; null: none

  /// Returns why a registration cannot run with these options (empty when it can).
  std::string validate() const;

  /// Returns whether the refinement estimates a lens: with refinement on, when no lens is known or the
  /// test camera has one of its own.
  bool estimatesLens() const { return refinement.enabled && (!lens.known || lens.perCamera); }

  /// Returns how many lens coefficients the refinement estimates for a test image: none without
  /// refinement, else lens.coefficients per estimated lens: the reference camera's (shared by the test
  /// camera but where it has its own) unless known, and the test camera's own where `perCamera`.
  int estimatedLensCoefficients(bool perCamera) const {
    if (!refinement.enabled) return 0;
    return ((lens.known ? 0 : 1) + (perCamera ? 1 : 0)) * lens.coefficients;
  }

  /// Returns the lenses a registration starts from: the known lens for both cameras (the test camera's
  /// own lens, with lens.perCamera, starts from it), or no distortion.
  PairLenses initialLens() const { return lens.known ? PairLenses(lens.knownLens) : PairLenses(); }
};

/// Returns the options for 45° fundus photographs (those of examples/real-45deg.cfg): the initial eye of
/// radii 12, RANSAC start, two swarm runs of two stages of 150 generations with 400 particles (boxes of
/// widths 4 / 16° / 2 / 10° and 0.4 / 2° / 0.5 / 4° for translation, rotation, radii and eye
/// rotation), 80 % of the correspondences kept, refinement with a two-coefficient lens, seed 7.
RegistrationOptions fundusPhotographOptions();

}  // namespace veldor
