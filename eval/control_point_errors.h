#pragma once
// Registration accuracy from control points: per pair the distances (reference pixels) between the
// registered test control points and the true reference points; over pairs the success rate at
// pixel thresholds and its area under the curve.

#include "geometry/input_error.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace veldor::tools {

/// The accuracy of one registered pair, in reference pixels. A control point whose registered
/// position is missing (NaN: its ray missed the eye) counts as an infinite error; a pair whose run
/// output is missing has `found` false and infinite errors.
struct PairErrors {
  int test = 0;
  bool found = false;
  int points = 0;
  int missing = 0;
  double mean = std::numeric_limits<double>::infinity();
  double median = std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
};

constexpr int kMaxThreshold = 25;

/// Returns the points of a whitespace-separated "x y" list (a 2D point list or a point-pair file's
/// first `columns`-wide groups): one point per group of `columns` numbers, taking the first two.
/// "nan" reads as NaN. Throws InputError naming the file when it cannot be read, holds a word that is
/// not a number, or a number count that is not a multiple of `columns`.
std::vector<cv::Point2d> readPointRows(const std::string& path, int columns);

/// Returns the errors of `registered` (test control points mapped into the reference image) against
/// `truth` (the true reference points), pairwise by index. Throws InputError when the counts differ.
PairErrors pairErrors(int test, const std::vector<cv::Point2d>& truth, const std::vector<cv::Point2d>& registered);

/// Returns the fraction (0..1) of pairs whose mean control-point error is at most `threshold` pixels;
/// a missing pair counts as a failure. 0 for no pairs.
double successRate(const std::vector<PairErrors>& pairs, double threshold);

/// Returns the success rates at the thresholds 1, 2, ..., 25 pixels (element k for k + 1 pixels).
std::vector<double> successCurve(const std::vector<PairErrors>& pairs);

/// Returns the area under the success curve: the mean of its rates (0..1).
double areaUnderCurve(const std::vector<double>& curve);

}  // namespace veldor::tools
