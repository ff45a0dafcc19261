/*
 * Measures registration accuracy from control points. readPointRows loads point lists from
 * whitespace-separated number files, and pairErrors compares registered against true points by
 * index into a PairErrors summary. successRate, successCurve and areaUnderCurve then reduce many
 * PairErrors: the curve holds the success rate at thresholds 1 to kMaxThreshold pixels, and its
 * mean is the AUC.
 */
#include "eval/control_point_errors.h"

namespace veldor::tools {

std::vector<cv::Point2d> readPointRows(const std::string& path, int columns) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  std::vector<double> numbers;
  std::string word;
  while (file >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // strtod accepts "nan" and "inf". A word that is empty of digits, or that has trailing
    // characters such as "1.5," makes the whole file fail.
    if (end == word.c_str() || *end != '\0')
      throw InputError(path + ": '" + word + "' is not a number");
    numbers.push_back(value);
  }
  // Example: columns 4 with 8 numbers give 2 points. 9 numbers throw, since a group would be cut
  // short.
  if (numbers.size() % columns != 0)
    throw InputError(path + ": " + std::to_string(numbers.size()) + " numbers is not a multiple of " +
                     std::to_string(columns));
  std::vector<cv::Point2d> points;
  // Only the first two numbers of each group become x and y. The rest of a wider row, such as the
  // second point of a pair file, is skipped.
  for (std::size_t i = 0; i < numbers.size(); i += columns) points.emplace_back(numbers[i], numbers[i + 1]);
  return points;
}

PairErrors pairErrors(int test, const std::vector<cv::Point2d>& truth, const std::vector<cv::Point2d>& registered) {
  if (truth.size() != registered.size())
    throw InputError("test image " + std::to_string(test) + ": " + std::to_string(registered.size()) +
                     " registered control points for " + std::to_string(truth.size()) + " true ones");
  PairErrors errors;
  errors.test = test;
  errors.found = true;
  errors.points = static_cast<int>(truth.size());
  // found is already true here, so a pair with zero control points reports as found but with
  // infinite mean, median and max.
  if (truth.empty()) return errors;  // nothing to measure: the errors stay infinite
  std::vector<double> distances;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const double d = std::hypot(registered[i].x - truth[i].x, registered[i].y - truth[i].y);
    // A NaN coordinate on either side makes the distance NaN. It is counted as missing and stored
    // as infinity, so it sorts last and makes the mean and max infinite.
    if (std::isnan(d)) ++errors.missing;
    distances.push_back(std::isnan(d) ? std::numeric_limits<double>::infinity() : d);
  }
  // Sorting is only needed for the median and for taking max as the last element.
  std::sort(distances.begin(), distances.end());
  double sum = 0.0;
  for (double d : distances) sum += d;
  errors.mean = sum / static_cast<double>(distances.size());
  const std::size_t n = distances.size();
  // Even counts average the two middle values. Example: distances 1, 2, 3, inf give a median of
  // 2.5 while the mean and max are inf.
  errors.median = n % 2 == 1 ? distances[n / 2] : 0.5 * (distances[n / 2 - 1] + distances[n / 2]);
  errors.max = distances.back();
  return errors;
}

double successRate(const std::vector<PairErrors>& pairs, double threshold) {
  if (pairs.empty()) return 0.0;
  int successes = 0;
  // An unfound pair, or one with an infinite or NaN mean, never passes, because the comparison is
  // false.
  for (const PairErrors& pair : pairs)
    if (pair.found && pair.mean <= threshold) ++successes;
  return static_cast<double>(successes) / static_cast<double>(pairs.size());
}

std::vector<double> successCurve(const std::vector<PairErrors>& pairs) {
  std::vector<double> curve;
  // Element k holds the rate at k + 1 pixels, so successCurve(pairs)[0] is the 1-pixel rate.
  for (int t = 1; t <= kMaxThreshold; ++t) curve.push_back(successRate(pairs, t));
  return curve;
}

double areaUnderCurve(const std::vector<double>& curve) {
  if (curve.empty()) return 0.0;
  double sum = 0.0;
  for (double rate : curve) sum += rate;
  // With the thresholds evenly spaced one pixel apart, the plain mean of the rates serves as the
  // normalised area: 25 rates all at 1 give an AUC of 1.
  return sum / static_cast<double>(curve.size());
}

}  // namespace veldor::tools
