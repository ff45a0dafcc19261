// The verdict on a test image from the evidence of its result. The table holds evidence measured on real
// photographs of 1504 x 1000 pixels (same-eye pairs, and deliberate failures: unrelated eyes, an image
// against its mirror, heavy blur, an inverted-contrast copy standing for an angiogram, noise), on
// generated realistic pairs of 2912 pixels, and the edges of each rule.

#include "pose/registration_verdict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace veldor {
namespace {

RegistrationEvidence evidence(int correspondences, int inliers, double medianPx, bool refined = true) {
  RegistrationEvidence measured;
  measured.correspondences = correspondences;
  measured.inliers = inliers;
  measured.medianErrorPx = medianPx;
  measured.refined = refined;
  return measured;
}

VerdictTerms terms(int imageSidePx, bool withLens = true) {
  VerdictTerms problem;
  problem.unknowns = withLens ? 13 : 12;
  problem.imageSidePx = imageSidePx;
  problem.refinementAsked = withLens;
  return problem;
}

TEST(RegistrationVerdict, JudgesTheEvidenceOfRealAndDeliberatelyFailedPairs) {
  struct Case {
    const char* name;
    RegistrationEvidence evidence;
    VerdictTerms terms;
    Verdict verdict;
    const char* reason;  // the start of the reason
  };
  const double nan = std::nan("");
  RegistrationEvidence unscored = evidence(81, 0, nan, false);
  unscored.scored = false;
  RegistrationEvidence noStart = evidence(300, 250, 1.1);
  noStart.plausibleStart = false;
  const Case cases[] = {
      // Real same-eye pairs: the best, the worst median, the fewest correspondences.
      {"real, many agree", evidence(553, 458, 1.11), terms(1504), Verdict::Registered, ""},
      {"real, worst median", evidence(67, 37, 2.45), terms(1504), Verdict::Registered, ""},
      {"real, fewest", evidence(80, 51, 1.95), terms(1504), Verdict::Registered, ""},
      {"ten marked points that agree", evidence(10, 10, 1.2), terms(2912), Verdict::Registered, ""},
      {"search only, exact points", evidence(81, 81, 0.02, false), terms(256, false), Verdict::Registered, ""},
      // Deliberate failures.
      {"unrelated eyes", evidence(49, 0, 339.4), terms(1504), Verdict::NotRegistered, "only 0 correspondences of 49"},
      {"an image against its mirror", evidence(123, 1, 277.5), terms(1504), Verdict::NotRegistered,
       "only 1 correspondence of 123 within 3.00 px of the result; at least 7 are needed"},
      {"heavy blur", evidence(7, 4, 2.23), terms(1504), Verdict::NotRegistered,
       "only 4 correspondences of 7 within 3.00 px"},
      {"noise, a few fitted", evidence(10, 6, 1.68), terms(1504), Verdict::NotRegistered,
       "only 6 correspondences of 10"},
      {"two correspondences", evidence(2, 2, 0.0), terms(1504), Verdict::NotRegistered,
       "only 2 distinct correspondences; at least 7 are needed to determine the 13 unknowns of the pose and eye "
       "and lens (two equations each)"},
      {"one pair a hundred times", evidence(1, 1, 0.0, false), terms(256, false), Verdict::NotRegistered,
       "only 1 distinct correspondence; at least 6 are needed to determine the 12 unknowns of the pose and eye "
       "(two equations each)"},
      {"no correspondences", evidence(0, 0, nan, false), terms(256, false), Verdict::NotRegistered,
       "no correspondences (none found or given"},
      {"never scored", unscored, terms(256, false), Verdict::NotRegistered, "the search never scored a pose"},
      {"nothing maps at the result", evidence(40, 0, nan), terms(1504), Verdict::NotRegistered,
       "no correspondence reaches the eye at the result"},
      {"many agree, median far off", evidence(300, 120, 12.0), terms(2912), Verdict::NotRegistered,
       "median reprojection error 12.00 px at the result, above 10.00 px"},
      // Doubtful: a result, but evidence against it.
      {"median above 3 px", evidence(300, 120, 4.0), terms(2912), Verdict::Doubtful,
       "median reprojection error 4.00 px at the result, above 3.00 px"},
      {"not refined", evidence(300, 250, 1.0, false), terms(2912), Verdict::Doubtful, "not refined"},
      {"as few agree as unknowns", evidence(20, 8, 1.5), terms(2912), Verdict::Doubtful,
       "only 8 correspondences of 20 within 3.00 px of the result; 10 or more make the 13 unknowns"},
      {"no plausible start", noStart, terms(2912), Verdict::Doubtful, "no plausible RANSAC start"},
      // Larger images: the thresholds grow with the side.
      {"median 5 px at 5824", evidence(300, 250, 5.0), terms(5824), Verdict::Registered, ""},
      {"median 7 px at 5824", evidence(300, 250, 7.0), terms(5824), Verdict::Doubtful, "median reprojection error 7.00 px at the result, above 6.00 px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VerdictFinding finding = judgeRegistration(c.evidence, c.terms);
    EXPECT_EQ(finding.verdict, c.verdict) << finding.reason;
    EXPECT_EQ(finding.reason.rfind(c.reason, 0), 0u) << finding.reason;
    EXPECT_EQ(finding.reason.empty(), c.verdict == Verdict::Registered) << finding.reason;
  }
}

TEST(RegistrationVerdict, CountsFollowTheUnknownsAndThresholdsTheImageSide) {
  // Two equations per correspondence: 12 pose and eye values need 6, with the lens 7.
  EXPECT_EQ(minimumCorrespondences(12), 6);
  EXPECT_EQ(minimumCorrespondences(13), 7);
  // Half again as many equations as unknowns.
  EXPECT_EQ(registeredInliers(12), 9);
  EXPECT_EQ(registeredInliers(13), 10);
  EXPECT_EQ(inlierThresholdPx(512), kInlierPx);
  EXPECT_EQ(inlierThresholdPx(2912), kInlierPx);
  EXPECT_DOUBLE_EQ(inlierThresholdPx(5824), 2 * kInlierPx);
  EXPECT_DOUBLE_EQ(scaledThresholdPx(kNotRegisteredMedianPx, 4368), 1.5 * kNotRegisteredMedianPx);
}

TEST(RegistrationVerdict, NamesReadBack) {
  for (Verdict verdict : {Verdict::Registered, Verdict::Doubtful, Verdict::NotRegistered}) {
    EXPECT_EQ(parseVerdictName(verdictName(verdict)), verdict);
  }
  EXPECT_EQ(verdictName(Verdict::NotRegistered), "not-registered");
  EXPECT_FALSE(parseVerdictName("ok").has_value());
}

}  // namespace
}  // namespace veldor
