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

/// Returns the pose of a result line of test image `test` (the score and the value after it read as 0), or
/// nothing when the line is of another test image or does not hold an index and twelve numbers after it
/// (an unregistered test image's line of nan holds none).
std::optional<EyePose> parseResultLine(const std::string& line, int test);

/// Returns the pose of test image `test` in a result file: the last of its result lines that holds one
/// (parseResultLine); nothing when the file or such a line is missing.
std::optional<EyePose> readSolvedPose(const std::string& resultsPath, int test);

/// Returns the test image index at the start of every line of a result file that starts with one, in file
/// order; nothing when the file cannot be read.
std::optional<std::vector<int>> readResultIndices(const std::string& resultsPath);

}  // namespace veldor
