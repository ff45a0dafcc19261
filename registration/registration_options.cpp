/*
 * Builds the fundus-photograph preset and validates each options group.
 * RegistrationOptions::validate checks the eye radii first, then the search, refinement and lens
 * groups in that order. It returns the first problem as text, or an empty string when every check
 * passes.
 */
#include "registration/registration_options.h"

#include "pose/search_options.h"

#include <cmath>

namespace veldor {

namespace {

// The stage whose box has the given widths for translation, rotation, radii and eye rotation.
SearchStage fundusStage(float translation, float rotation, float radii, float eyeRotation) {
  SearchStage stage{150, 400, {}};
  const float halfWidths[4] = {translation, rotation, radii, eyeRotation};
  // d / 3 groups the dimensions three at a time: 0–2 take the translation width, 3–5 rotation, 6–8
  // radii and 9–11 eye rotation. This requires kPoseDimensions to be at most 12, or halfWidths is
  // read past its end.
  for (int d = 0; d < kPoseDimensions; ++d) stage.ranges[d] = makeSearchRange(halfWidths[d / 3]);
  return stage;
}

}  // namespace

RegistrationOptions fundusPhotographOptions() {
  RegistrationOptions options;
  options.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12.0f, 12.0f, 12.0f);
  options.ransac.enabled = true;
  // The second stage narrows every half-width, for example translation from 4 to 0.4, so it
  // searches close to the first stage's result.
  options.search.stages = {fundusStage(4.0f, 16.0f, 2.0f, 10.0f), fundusStage(0.4f, 2.0f, 0.5f, 4.0f)};
  options.search.swarms = 2;
  options.search.keptFraction = 0.8f;
  options.refinement.enabled = true;
  // The refinement ranges copy the first, wider stage's box.
  options.refinement.ranges = options.search.stages[0].ranges;
  options.lens.coefficients = 2;
  options.seed = 7;
  return options;
}

std::string SearchStagesOptions::validate() const {
  if (swarms < 1) return "the search needs at least one swarm run, not " + std::to_string(swarms);
  for (std::size_t s = 0; s < stages.size(); ++s) {
    const std::string stage = "stage " + std::to_string(s + 1);
    if (stages[s].generations < 0) return stage + " cannot run a negative number of generations";
    if (stages[s].particles < 1) return stage + " needs at least one particle per swarm";
  }
  // keptFraction is checked by SearchOptions' own rule, and that rule's message is prefixed here.
  SearchOptions search;
  search.keptFraction = keptFraction;
  const std::string problem = search.validate();
  return problem.empty() ? "" : "the kept fraction of the correspondences: " + problem;
}

std::string RefinementOptions::validate() const {
  if (fewCorrespondences < 0) return "the count of few correspondences cannot be negative";
  // The negated comparison also rejects NaN, since NaN fails every comparison; the
  // settled-displacement check below uses the same form.
  if (!(inlierScales > 0.0)) return "the inlier distance must be a positive number of loss scales";
  return "";
}

std::string LensOptions::validate() const {
  if (coefficients != 1 && coefficients != 2) {
    return "a lens has 1 or 2 estimated coefficients, not " + std::to_string(coefficients);
  }
  if (known && !(std::isfinite(knownLens.k1) && std::isfinite(knownLens.k2))) return "the known lens must be finite";
  if (passes < 1) return "the lens needs at least one search pass";
  if (!(settledDisplacement >= 0.0)) return "the settled lens displacement cannot be negative";
  if (ransacStartRounds < 0) return "the lens rounds at the RANSAC start cannot be negative";
  return "";
}

std::string RegistrationOptions::validate() const {
  // total() counts elements, so a 3x1 matrix passes as well as a 1x3.
  if (initialEyeRadii.total() != 3 || initialEyeRadii.type() != CV_32F) {
    return "the initial eye needs three radii (1x3 float)";
  }
  for (const std::string& problem : {search.validate(), refinement.validate(), lens.validate()}) {
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace veldor
