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
  int correspondences = 0;  // correspondences the search worked with (their test point reaches the eye)
  int inliers = 0;          // correspondences whose reprojection error at the result is within the inlier threshold
  double medianErrorPx = std::numeric_limits<double>::quiet_NaN();  // median symmetric reprojection error
                                                                    // at the result, reference pixels; NaN: none
  bool refined = false;     // the refinement on the pixel error ran and solved
};

/// Returns "registered", "doubtful" or "not-registered": the verdict's word in files and rows.
std::string verdictName(Verdict verdict);

/// Returns the verdict whose verdictName is `word`; empty for any other word.
std::optional<Verdict> parseVerdictName(const std::string& word);

}  // namespace veldor
