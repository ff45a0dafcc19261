#pragma once
// The result row of one pair, written by the pair step into the pair's folder and gathered by the
// report: status, control-point errors, time and where the run's files are.

#include "tools/veldor-eval/control_point_errors.h"

#include <string>

namespace veldor::batch {

/// One pair's outcome. `status` is "ok" (registered, every output written), "failed" (the run ended
/// without this pair's outputs), "bad-input" (veldor refused its input), "crashed" (ended by a
/// signal), "timeout", "interrupted", or "missing" (never run; only the report uses it). Paths are
/// relative to the plan folder; `errors.found` says whether errors were measured (pairs with truth).
struct PairRow {
  std::string id;
  std::string className;
  std::string status = "missing";
  int exitStatus = 0;
  tools::PairErrors errors;
  double seconds = 0.0;
  std::string runFolder;
  std::string log;
  bool hasTruth = false;
  bool hasCheckerboard = false;
};

/// Returns the CSV header of pair rows.
std::string pairRowHeader();

/// Returns `row` as one CSV line (no line end); errors with nine decimals.
std::string formatPairRow(const PairRow& row);

/// Returns the row of a CSV line made by formatPairRow. Throws InputError naming `source` when the
/// line is not one.
PairRow parsePairRow(const std::string& line, const std::string& source);

/// Writes the row of pair row.id into <plan>/pairs/<id>/row.csv, whole or not at all (through a
/// temporary file). Throws InputError naming the file when it cannot be written.
void writePairRow(const std::string& planFolder, const PairRow& row);

/// Returns whether pair `id` has a row file, reading it into `row`. Throws InputError for a file
/// that is not a row file.
bool readPairRow(const std::string& planFolder, const std::string& id, PairRow& row);

/// Returns whether the pair is done: its row says "ok" and its run folder is complete (it holds
/// execution_time.txt).
bool pairDone(const std::string& planFolder, const std::string& id);

}  // namespace veldor::batch
