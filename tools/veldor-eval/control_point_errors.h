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
inline std::vector<cv::Point2d> readPointRows(const std::string& path, int columns) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::vector<double> numbers;
  std::string word;
  while (file >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0')
      throw InputError(path + ": '" + word + "' is not a number");
    numbers.push_back(value);
  }
  if (numbers.size() % columns != 0)
    throw InputError(path + ": " + std::to_string(numbers.size()) + " numbers is not a multiple of " +
                     std::to_string(columns));
  std::vector<cv::Point2d> points;
  for (std::size_t i = 0; i < numbers.size(); i += columns) points.emplace_back(numbers[i], numbers[i + 1]);
  return points;
}

/// Returns the errors of `registered` (test control points mapped into the reference image) against
/// `truth` (the true reference points), pairwise by index. Throws InputError when the counts differ.
inline PairErrors pairErrors(int test, const std::vector<cv::Point2d>& truth, const std::vector<cv::Point2d>& registered) {
  if (truth.size() != registered.size())
    throw InputError("test image " + std::to_string(test) + ": " + std::to_string(registered.size()) +
                     " registered control points for " + std::to_string(truth.size()) + " true ones");
  PairErrors errors;
  errors.test = test;
  errors.found = true;
  errors.points = static_cast<int>(truth.size());
  if (truth.empty()) return errors;  // nothing to measure: the errors stay infinite
  std::vector<double> distances;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double d = std::hypot(registered[i].x - truth[i].x, registered[i].y - truth[i].y);
    if (std::isnan(d)) ++errors.missing;
    distances.push_back(std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
  }
  std::sort(distances.begin(), distances.end());
  double sum = 0.0;
  for (double d : distances) sum += d;
  errors.mean = sum / static_cast<double>(distances.size());
  const std::size_t n = distances.size();
  errors.median = n % 2 == 1 ? distances[n / 2] : 0.5 * (distances[n / 2 - 1] + distances[n / 2]);
  errors.max = distances.back();
  return errors;
}

/// Returns the fraction (0..1) of pairs whose mean control-point error is at most `threshold` pixels;
/// a missing pair counts as a failure. 0 for no pairs.
inline double successRate(const std::vector<PairErrors>& pairs, double threshold) {
  if (pairs.empty()) return 0.0;
  int successes = 0;
  for (const PairErrors& pair : pairs)
    if (pair.found && pair.mean <= threshold) ++successes;
  return static_cast<double>(successes) / static_cast<double>(pairs.size());
}

/// Returns the success rates at the thresholds 1, 2, ..., 25 pixels (element k for k + 1 pixels).
inline std::vector<double> successCurve(const std::vector<PairErrors>& pairs) {
  std::vector<double> curve;
  for (int t = 1; t <= kMaxThreshold; ++t) curve.push_back(successRate(pairs, t));
  return curve;
}

/// Returns the area under the success curve: the mean of its rates (0..1).
inline double areaUnderCurve(const std::vector<double>& curve) {
  if (curve.empty()) return 0.0;
  double sum = 0.0;
  for (double rate : curve) sum += rate;
  return sum / static_cast<double>(curve.size());
}

}  // namespace veldor::tools
