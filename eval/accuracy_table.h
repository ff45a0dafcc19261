#pragma once
// The accuracy suite's table: per class of pairs and per method (veldor, the homography baseline) the
// success AUC over 1..25 px, the mean and worst errors and the time per pair, the mean of the class
// AUCs (mAUC), and every pair side by side.

#include "eval/control_point_errors.h"
#include "eval/eval_report.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace veldor::tools {

/// One registered pair of the suite: its class letter, name, method and errors (reference pixels),
/// and the wall time of the registration in seconds.
struct SuiteRow {
  std::string pairClass;
  std::string pair;
  std::string method;
  PairErrors errors;
  double seconds = 0.0;
  double k1Error = std::numeric_limits<double>::quiet_NaN();  // estimated minus true lens coefficient, when known
  double k2Error = std::numeric_limits<double>::quiet_NaN();
};

/// Returns the rows of a suite CSV with the header
/// "class,pair,method,found,points,missing,mean_px,median_px,max_px,seconds" ("inf" allowed), optionally
/// followed by "k1_error,k2_error" (empty where the method estimates no lens).
/// Throws InputError naming the file and line when it cannot be read or a line is malformed.
std::vector<SuiteRow> readSuiteCsv(const std::string& path);

/// Returns the readable name of a class letter: S large overlap, P small overlap, A anatomical change, D
/// another device.
std::string pairClassName(const std::string& letter);

/// Returns the suite's table in Markdown: per class and method the pairs, AUC over 1..25 px, the mean
/// of the pairs' mean errors (over the registered pairs), the worst pair's mean error, the largest
/// single control-point error, the failures and the mean wall time per pair; then the mAUC per method
/// and a per-pair comparison. Classes and methods keep the order of their first row.
std::string suiteTable(const std::vector<SuiteRow>& rows);

}  // namespace veldor::tools
