#pragma once
// The evaluation as text for a person and as CSV for a spreadsheet.

#include "eval/control_point_errors.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldor::tools {

/// Returns `value` with `decimals` decimals, or "inf" / "nan".
std::string formatNumber(double value, int decimals);

/// Returns the text report: one line per test image (mean, median, max error in reference pixels,
/// control points, missing ones), then the success rates at 1..25 px and the AUC.
std::string textReport(const std::vector<PairErrors>& pairs, const std::string& runFolder);

/// Returns the per-pair CSV: header "test,found,points,missing,mean_px,median_px,max_px", one row each.
std::string pairsCsv(const std::vector<PairErrors>& pairs);

/// Returns the success-curve CSV: header "threshold_px,success_rate", rows for 1..25, then "auc,<AUC>".
std::string successCsv(const std::vector<PairErrors>& pairs);

/// Returns the path of the success-curve CSV next to the per-pair CSV `csvPath`: its stem + "_success.csv".
std::string successCsvPath(const std::string& csvPath);

/// Writes `text` to `path`, creating its folder. Throws InputError naming the file when it cannot be written.
void writeWholeFile(const std::string& path, const std::string& text);

}  // namespace veldor::tools
