#pragma once
// What a run concludes about one test image's registration, and the evidence it concludes it from.
// veldor prints and writes the verdict; the batch tool's pair status follows it.

#include <limits>
#include <optional>
#include <string>

namespace veldor {

/// registered: the evidence supports the result; doubtful: a result was found but the evidence says
/// it is unlikely to be right; not registered: no result can be given.
enum class Verdict { Registered, Doubtful, NotRegistered };

/// The run's own evidence about one test image's result.
struct RegistrationEvidence {
  int correspondences = 0;  // distinct correspondences the search worked with (their test point reaches
                            // the eye; a pair given twice counts once)
  int inliers = 0;          // correspondences whose reprojection error at the result is within the inlier threshold
  double medianErrorPx = std::numeric_limits<double>::quiet_NaN();  // median symmetric reprojection error
                                                                    // at the result, reference pixels; NaN: none
  bool refined = false;     // the refinement on the pixel error ran and solved
  // Known to the run but not written to the verdict file (the line's reason says when they count):
  bool fieldOfView = true;     // the test photograph shows something (its field of view is not empty)
  bool scored = true;          // the search scored a pose (or ran no stage)
  bool plausibleStart = true;  // the kept result did not start from the initial eye for want of a plausible
                               // RANSAC start (true when no start was estimated)
};

/// The thresholds of the verdict, in pixels of an image whose larger side is kThresholdSidePx or less:
/// the placement error of matched points does not shrink with the picture (real photographs of 1504
/// pixels register with median errors up to 2.5 px, as those of 2912 do up to 2.8 px). For a larger
/// image they grow in proportion to its side, as the errors of a lens or an eye that differs from the
/// model do.
constexpr double kThresholdSidePx = 2912.0;
/// A correspondence within this error of the result agrees with it: an inlier.
constexpr double kInlierPx = 3.0;
/// A median error above this makes a result doubtful: the successes of real pairs stay below 2.8 px.
constexpr double kDoubtfulMedianPx = 3.0;
/// A median error above this means the correspondences agree with no pose of the model: the failures of
/// real and generated pairs lie at tens to hundreds of pixels.
constexpr double kNotRegisteredMedianPx = 10.0;

/// What the evidence is judged against: the size of the problem and of the picture.
struct VerdictTerms {
  int unknowns = 12;             // values the correspondences must determine: 12 pose and eye values, 13 with the lens
  int imageSidePx = 0;           // the reference image's larger side, pixels
  bool refinementAsked = false;  // poseRefinement was on: a result it could not refine is not the one asked for
};

/// The verdict on one test image and, unless it is registered, why: one line of text.
struct VerdictFinding {
  Verdict verdict = Verdict::NotRegistered;
  std::string reason;
};

/// The reason judgeRegistration gives for a search that never scored a pose (the caller may add why).
inline const char* const kNeverScoredReason = "the search never scored a pose";

/// Returns the verdict on `evidence`:
/// - not registered when fewer distinct correspondences than minimumCorrespondences(unknowns) were
///   given, when the search never scored a pose, when no correspondence maps at the result, when fewer
///   than minimumCorrespondences agree with the result (inliers), or when the median error exceeds
///   kNotRegisteredMedianPx (scaledThresholdPx);
/// - doubtful when the refinement was asked for but did not solve, when the median error exceeds
///   kDoubtfulMedianPx (scaledThresholdPx), when fewer than registeredInliers(unknowns) agree,
///   or when the result started from the initial eye because no RANSAC start was plausible;
/// - registered otherwise.
/// The first rule that applies gives the reason.
VerdictFinding judgeRegistration(const RegistrationEvidence& evidence, const VerdictTerms& terms);

/// Returns the fewest correspondences that determine `unknowns` values: each gives two equations (its
/// two pixel coordinates), so ceil(unknowns / 2): 6 for the pose and eye, 7 with the lens. Fewer leave
/// a family of poses that fit them all; with exactly as many (or one equation more) the fit is all but
/// exact whatever the points, so it shows little about whether they agree.
int minimumCorrespondences(int unknowns);

/// Returns the fewest agreeing correspondences behind a registered result: enough for half again as many
/// equations as unknowns (9 for the pose and eye, 10 with the lens), so that a third of the equations
/// check the fit.
int registeredInliers(int unknowns);

/// Returns `thresholdPx` for an image whose larger side is `imageSidePx`: as it is up to kThresholdSidePx,
/// in proportion to the side above.
double scaledThresholdPx(double thresholdPx, int imageSidePx);

/// Returns the reprojection error (pixels) within which a correspondence agrees with a result:
/// scaledThresholdPx(kInlierPx, imageSidePx).
double inlierThresholdPx(int imageSidePx);

/// Returns "registered", "doubtful" or "not-registered": the verdict's word in files and rows.
std::string verdictName(Verdict verdict);

/// Returns the verdict whose verdictName is `word`; empty for any other word.
std::optional<Verdict> parseVerdictName(const std::string& word);

}  // namespace veldor
