/*
 * Formats evaluation results. formatNumber is the shared number printer; textReport, pairsCsv and
 * successCsv each render a list of PairErrors, the latter two as CSV that the suite tools can read
 * back. successCsvPath derives the curve file's name from the per-pair CSV path, and
 * writeWholeFile saves a text, creating its folder first.
 */
#include "eval/eval_report.h"

namespace veldor::tools {

std::string formatNumber(double value, int decimals) {
  // Infinities and NaN are spelled out before snprintf, giving "inf", "-inf" and "nan" that strtod
  // in the CSV readers parses back.
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string textReport(const std::vector<PairErrors>& pairs, const std::string& runFolder) {
  std::ostringstream text;
  text << "Run: " << runFolder << "\n";
  text << "Control-point error (reference pixels)\n";
  text << "  test        mean      median         max  points  missing\n";
  for (const PairErrors& pair : pairs) {
    char line[160];
    // A pair that was not found has only infinite errors, so it gets one failure line instead of a
    // row of "inf".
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
    // A line break follows the 9th and 18th thresholds, splitting the 25 rates over three lines.
    text << t << "px:" << formatNumber(curve[t - 1], 2) << (t % 9 == 0 ? "\n  " : " ");
  }
  text << "\nAUC (mean success rate over 1..25 px): " << formatNumber(areaUnderCurve(curve), 4) << "\n";
  return text.str();
}

// Missing errors print as "inf", and the found flag as 1 or 0.
std::string pairsCsv(const std::vector<PairErrors>& pairs) {
  std::ostringstream csv;
  csv << "test,found,points,missing,mean_px,median_px,max_px\n";
  for (const PairErrors& pair : pairs)
    csv << pair.test << "," << (pair.found ? 1 : 0) << "," << pair.points << "," << pair.missing << ","
        << formatNumber(pair.mean, 4) << "," << formatNumber(pair.median, 4) << "," << formatNumber(pair.max, 4) << "\n";
  return csv.str();
}

std::string successCsv(const std::vector<PairErrors>& pairs) {
  std::ostringstream csv;
  const std::vector<double> curve = successCurve(pairs);
  csv << "threshold_px,success_rate\n";
  for (int t = 1; t <= kMaxThreshold; ++t) csv << t << "," << formatNumber(curve[t - 1], 4) << "\n";
  csv << "auc," << formatNumber(areaUnderCurve(curve), 4) << "\n";
  return csv.str();
}

std::string successCsvPath(const std::string& csvPath) {
  // Example: "out/run.csv" gives "out/run_success.csv". In "out.d/run" the only dot is before the
  // last slash, so nothing is cut and the result is "out.d/run_success.csv".
  const std::size_t slash = csvPath.find_last_of('/');
  const std::size_t dot = csvPath.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? csvPath.substr(0, dot) : csvPath) + "_success.csv";
}

void writeWholeFile(const std::string& path, const std::string& text) {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Errors creating the folder go into `error`. They then show as the stream failure checked
  // below.
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::ofstream file(path);
  file << text;
  // Closing before the check flushes the text, so a failed write, as well as a failed open,
  // throws.
  file.close();
  if (!file) throw InputError(writeErrorMessage(path));
}

}  // namespace veldor::tools
