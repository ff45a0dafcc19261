/*
 * Turns the evidence of one registration into a verdict with a readable reason. judgeRegistration
 * runs its checks in a fixed order and returns at the first that fails, so a NotRegistered finding
 * hides any Doubtful one. Counts follow from the number of unknowns, and pixel thresholds grow
 * with the image side. verdictName and parseVerdictName map the three verdicts to words and back.
 */
#include "pose/registration_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veldor {

namespace {

// Two decimals with the unit, e.g. 1.234 gives "1.23 px".
std::string pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f px", value);
  return text;
}

// Plural for every count but one: 1 gives "1 correspondence", 0 gives "0 correspondences".
std::string count(int number, const char* noun) {
  return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
}

}  // namespace

VerdictFinding judgeRegistration(const RegistrationEvidence& evidence, const VerdictTerms& terms) {
  const int needed = minimumCorrespondences(terms.unknowns);
  const int wanted = registeredInliers(terms.unknowns);
  const double doubtfulMedian = scaledThresholdPx(kDoubtfulMedianPx, terms.imageSidePx);
  const double failedMedian = scaledThresholdPx(kNotRegisteredMedianPx, terms.imageSidePx);
  // More than twelve unknowns means lens coefficients are estimated too, so the reason names the
  // lens.
  const std::string unknowns = std::to_string(terms.unknowns) + " unknowns of the pose and eye" +
                               (terms.unknowns > 12 ? " and lens" : "");
  const std::string agree = " within " + pixels(inlierThresholdPx(terms.imageSidePx)) + " of the result";

  if (!evidence.fieldOfView) {
    return {Verdict::NotRegistered, "its field of view is empty (no pixel above the mask threshold)"};
  }
  if (evidence.correspondences == 0) {
    return {Verdict::NotRegistered, "no correspondences (none found or given, or none whose test point reaches "
                                    "the eye model)"};
  }
  if (evidence.correspondences < needed) {
    return {Verdict::NotRegistered, "only " + count(evidence.correspondences, "distinct correspondence") +
                                        "; at least " + std::to_string(needed) + " are needed to determine the " +
                                        unknowns + " (two equations each)"};
  }
  if (!evidence.scored) return {Verdict::NotRegistered, kNeverScoredReason};
  if (std::isnan(evidence.medianErrorPx)) {
    return {Verdict::NotRegistered, "no correspondence reaches the eye at the result"};
  }
  // Inliers are held to the same floor as all correspondences, since only agreeing ones determine
  // the unknowns.
  if (evidence.inliers < needed) {
    return {Verdict::NotRegistered, "only " + count(evidence.inliers, "correspondence") + " of " +
                                        std::to_string(evidence.correspondences) + agree + "; at least " +
                                        std::to_string(needed) + " are needed to determine the " + unknowns};
  }
  if (evidence.medianErrorPx > failedMedian) {
    return {Verdict::NotRegistered, "median reprojection error " + pixels(evidence.medianErrorPx) +
                                        " at the result, above " + pixels(failedMedian) +
                                        ": the correspondences agree with no pose of the eye model"};
  }
  // A failed refinement counts only when one was asked for; otherwise the unrefined result is
  // judged on its error.
  if (terms.refinementAsked && !evidence.refined) {
    return {Verdict::Doubtful, "not refined: the refinement on the pixel error could not solve it"};
  }
  if (evidence.medianErrorPx > doubtfulMedian) {
    return {Verdict::Doubtful, "median reprojection error " + pixels(evidence.medianErrorPx) +
                                   " at the result, above " + pixels(doubtfulMedian)};
  }
  if (evidence.inliers < wanted) {
    return {Verdict::Doubtful, "only " + count(evidence.inliers, "correspondence") + " of " +
                                   std::to_string(evidence.correspondences) + agree + "; " +
                                   std::to_string(wanted) + " or more make the " + unknowns + " a checked fit"};
  }
  if (!evidence.plausibleStart) {
    return {Verdict::Doubtful, "no plausible RANSAC start: the search started from the initial eye"};
  }
  return {Verdict::Registered, std::string()};
}

// Each correspondence gives two equations, so halve and round up: 14 unknowns need 7, and 13 also
// need 7; negative counts act as zero.
int minimumCorrespondences(int unknowns) { return (std::max(unknowns, 0) + 1) / 2; }

// Three quarters of the unknowns, rounded up: 14 gives 45 / 4 = 11, and 12 gives 39 / 4 = 9.
int registeredInliers(int unknowns) { return (3 * std::max(unknowns, 0) + 3) / 4; }

// The threshold never shrinks: images up to kThresholdSidePx keep it, and a side twice that
// doubles it.
double scaledThresholdPx(double thresholdPx, int imageSidePx) {
  return thresholdPx * std::max(1.0, imageSidePx / kThresholdSidePx);
}

double inlierThresholdPx(int imageSidePx) { return scaledThresholdPx(kInlierPx, imageSidePx); }

std::string verdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Registered:
      return "registered";
    case Verdict::Doubtful:
      return "doubtful";
    case Verdict::NotRegistered:
      return "not-registered";
  }
  // Reached only for a value outside the three enumerators, which is reported like a failed
  // registration.
  return "not-registered";
}

// Inverse of verdictName over the three verdicts; any other word, including a different case,
// gives nullopt.
std::optional<Verdict> parseVerdictName(const std::string& word) {
  for (Verdict verdict : {Verdict::Registered, Verdict::Doubtful, Verdict::NotRegistered}) {
    if (word == verdictName(verdict)) return verdict;
  }
  return std::nullopt;
}

}  // namespace veldor
