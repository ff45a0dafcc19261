#pragma once
// The result row of one pair, written by the pair step into the pair's folder and gathered by the
// report: status and veldor's verdict with its evidence, control-point errors, time, and where the
// run's files are.

#include "eval/control_point_errors.h"

#include <limits>
#include <string>
#include <vector>

namespace veldor::batch {

/// One pair's outcome. `status` follows veldor's verdict: "ok" (registered), "doubtful" (a result
/// the evidence says is unlikely to be right) and "not-registered" are finished pairs; "bad-input"
/// (veldor refused its input), "failed" (veldor ended without its verdict), "crashed" (ended by a
/// signal), "timeout" and "interrupted" are not; "missing" (never run) only the report uses.
/// Paths are relative to the plan folder; `errors.found` says whether errors were measured.
struct PairRow {
  std::string id;
  std::string className;
  std::string status = "missing";
  std::string verdict;                 // veldor's verdict word; "" when it gave none
  int exitStatus = 0;
  bool hasTruth = false;
  tools::PairErrors errors;
  int correspondences = -1;            // veldor's evidence; -1 (NaN for the median) when unknown
  int inliers = -1;
  double reprojectionMedianPx = std::numeric_limits<double>::quiet_NaN();
  int refined = -1;                    // 1 refined, 0 not, -1 unknown
  std::vector<double> lens;            // the lens coefficients behind the result (k1, then k2 ...)
  double seconds = 0.0;                // the pair's own registration time
  bool hasCheckerboard = false;        // its pictures were drawn
  std::string runFolder;
  int runIndex = 0;                    // the pair's test image index in that run
  std::string log;
  std::string reason;                  // why it is not ok, in the user's file names
};

/// Returns whether a status is that of a finished pair (ok, doubtful, not-registered).
bool isFinishedStatus(const std::string& status);

/// Returns the CSV header of pair rows.
std::string pairRowHeader();

/// Returns `row` as one CSV line (no line end): errors with nine decimals, empty where nothing was
/// measured.
std::string formatPairRow(const PairRow& row);

/// Returns the rows of a CSV text made of a header and lines of formatPairRow (rows written by
/// earlier versions, with fewer columns, read too). Throws InputError naming `source` when it is not.
std::vector<PairRow> parsePairRows(const std::string& text, const std::string& source);

/// Writes the row of pair row.id into <plan>/pairs/<id>/row.csv, whole or not at all (through a
/// temporary file). Throws InputError naming the file when it cannot be written.
void writePairRow(const std::string& planFolder, const PairRow& row);

/// Returns whether pair `id` has a row file, reading it into `row`. Throws InputError for a file
/// that is not a row file.
bool readPairRow(const std::string& planFolder, const std::string& id, PairRow& row);

/// Returns whether the pair is done: its row says it finished (ok, doubtful, not-registered; those
/// of `retried` excepted) and its run folder holds the verdict behind it (for a run of a veldor
/// that writes no verdict file: the row says ok and the run folder is complete).
bool pairDone(const std::string& planFolder, const std::string& id, const std::vector<std::string>& retried = {});

}  // namespace veldor::batch
