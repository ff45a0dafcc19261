#pragma once
// The evaluation as text for a person and as CSV for a spreadsheet.

#include "tools/veldor-eval/control_point_errors.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldor::tools {

/// Returns `value` with `decimals` decimals, or "inf" / "nan".
inline std::string formatNumber(double value, int decimals) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

/// Returns the text report: one line per test image (mean, median, max error in reference pixels,
/// control points, missing ones), then the success rates at 1..25 px and the AUC.
inline std::string textReport(const std::vector<PairErrors>& pairs, const std::string& runFolder) {
  std::ostringstream text;
  text << "Run: " << runFolder << "\n";
  text << "Control-point error (reference pixels)\n";
  text << "  test        mean      median         max  points  missing\n";
  for (const PairErrors& pair : pairs) {
    char line[160];
    if (!pair.found) {
      std::snprintf(line, sizeof line, "  %4d  %s\n", pair.test, "no registered control points (failed)");
    } else {
      std::snprintf(line, sizeof line, "  %4d  %10s  %10s  %10s  %6d  %7d\n", pair.test,
                    formatNumber(pair.mean, 3).c_str(), formatNumber(pair.median, 3).c_str(),
                    formatNumber(pair.max, 3).c_str(), pair.points, pair.missing);
    }
    text << line;
  }
  const std::vector<double> curve = successCurve(pairs);
  text << "Success rate (mean error within the threshold), " << pairs.size() << " pair(s)\n  ";
  for (int t = 1; t <= kMaxThreshold; ++t) {
    text << t << "px:" << formatNumber(curve[t - 1], 2) << (t % 9 == 0 ? "\n  " : " ");
  }
  text << "\nAUC (mean success rate over 1..25 px): " << formatNumber(areaUnderCurve(curve), 4) << "\n";
  return text.str();
}

/// Returns the per-pair CSV: header "test,found,points,missing,mean_px,median_px,max_px", one row each.
inline std::string pairsCsv(const std::vector<PairErrors>& pairs) {
  std::ostringstream csv;
  csv << "test,found,points,missing,mean_px,median_px,max_px\n";
  for (const PairErrors& pair : pairs)
    csv << pair.test << "," << (pair.found ? 1 : 0) << "," << pair.points << "," << pair.missing << ","
        << formatNumber(pair.mean, 4) << "," << formatNumber(pair.median, 4) << "," << formatNumber(pair.max, 4) << "\n";
  return csv.str();
}

/// Returns the success-curve CSV: header "threshold_px,success_rate", rows for 1..25, then "auc,<AUC>".
inline std::string successCsv(const std::vector<PairErrors>& pairs) {
  std::ostringstream csv;
  const std::vector<double> curve = successCurve(pairs);
  csv << "threshold_px,success_rate\n";
  for (int t = 1; t <= kMaxThreshold; ++t) csv << t << "," << formatNumber(curve[t - 1], 4) << "\n";
  csv << "auc," << formatNumber(areaUnderCurve(curve), 4) << "\n";
  return csv.str();
}

/// Returns the path of the success-curve CSV next to the per-pair CSV `csvPath`: its stem + "_success.csv".
inline std::string successCsvPath(const std::string& csvPath) {
  const std::size_t slash = csvPath.find_last_of('/');
  const std::size_t dot = csvPath.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? csvPath.substr(0, dot) : csvPath) + "_success.csv";
}

/// Writes `text` to `path`, creating its folder. Throws InputError naming the file when it cannot be written.
inline void writeWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::ofstream file(path);
  file << text;
  file.close();
  if (!file) throw InputError(writeErrorMessage(path));
}

}  // namespace veldor::tools
