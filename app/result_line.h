#pragma once
// One text line per solved pose, shared by the all-results, results and RANSAC result files.

#include "app/run_config.h"
#include "geometry/eye_pose.h"

#include <string>

namespace veldor {

/// Returns "index [tx, ty, tz] [rx, ry, rz] [a, b, c] [ex, ey, ez] score 0\n": the vectors in matrix
/// text, the score converted to float and written with six significant digits (0.0123457, 1.5e+06).
std::string resultLine(const EyePose& pose, int testIndex);

/// Returns the results line of a test image that was not registered: its index, then every number of a
/// result line as nan ("index [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] nan nan\n"),
/// so that no reader takes it for a pose.
std::string unregisteredResultLine(int testIndex);

/// Appends resultLine(pose, testIndex) to resultFilePath(fileTail, config), creating the file when
/// missing. Returns false after printing writeErrorMessage(path) when the line could not be written
/// whole; the file then keeps exactly its earlier lines (a file this call created is removed).
bool appendResultLine(const std::string& fileTail, const EyePose& pose, int testIndex, const RunConfig& config);

}  // namespace veldor
