#pragma once
// One text line per solved pose, shared by the all-results, results and RANSAC result files.

#include "geometry/eye_pose.h"

#include <optional>
#include <string>
#include <vector>

namespace veldor {

/// Returns "index [tx, ty, tz] [rx, ry, rz] [a, b, c] [ex, ey, ez] score 0\n": the vectors in matrix
/// text, the score converted to float and written with six significant digits (0.0123457, 1.5e+06).
std::string resultLine(const EyePose& pose, int testIndex);

/// Returns the results line of a test image that was not registered: its index, then every number of a
/// result line as nan ("index [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] nan nan\n"),
/// so that no reader takes it for a pose.
std::string unregisteredResultLine(int testIndex);

/// One result line as read: its test image index and pose (score and error 0).
struct ResultLinePose {
  int testIndex = 0;
  EyePose pose;
};

/// Returns the index and pose of a result line, or nothing when the line does not start with an index
/// and twelve numbers (an unregistered test image's line of nan holds none). The score is not read.
std::optional<ResultLinePose> parseResultLine(const std::string& line);

/// Returns the pose of test image `test` in a result file: the last of its result lines that holds one
/// (parseResultLine); nothing when the file or such a line is missing.
std::optional<EyePose> readSolvedPose(const std::string& resultsPath, int test);

/// Returns the test image index at the start of every line of a result file that starts with one, in file
/// order; nothing when the file cannot be read.
std::optional<std::vector<int>> readResultIndices(const std::string& resultsPath);

}  // namespace veldor
