#pragma once
// The verdict behind each test image's results: <body><ref>_verdict.txt, one line per test image,
//   test-index verdict correspondences inliers median-px refined reason
// for example "3 registered 389 301 1.12 1 -" or "4 not-registered 2 2 0.41 0 only 2 correspondences ...".
// The verdict is a word of verdictName, median-px is "nan" when no error was measured, refined is 0 or 1,
// and the reason (the rest of the line) is "-" when there is nothing to say.

#include "pose/registration_verdict.h"

#include <string>
#include <vector>

namespace veldor {

/// One line of the verdict file.
struct TestVerdict {
  int testIndex = 0;
  Verdict verdict = Verdict::NotRegistered;
  RegistrationEvidence evidence;
  std::string reason;  // one line of text; empty when there is nothing to say
};

/// Returns the line of `verdict` with its line end; line ends in the reason become blanks.
std::string verdictLine(const TestVerdict& verdict);

/// Returns the lines of the verdict file at `path`, in file order; blank lines are skipped. Throws
/// InputError naming the file and line when it cannot be read or a line is not a verdict line.
std::vector<TestVerdict> readVerdictFile(const std::string& path);

}  // namespace veldor
