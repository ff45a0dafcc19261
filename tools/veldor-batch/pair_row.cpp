/*
 * Writes and reads one pair's result as a two-line CSV (the header, then one row) in the pair's
 * folder, and decides from such a row whether the pair needs to run again. formatPairRow and
 * parsePairRows mirror each other over kColumns. A value that was not measured goes out as an
 * empty field and comes back as the row's "unknown" default: infinity for the errors, NaN for the
 * reprojection median, -1 for counts. writePairRow writes through a ".partial" file and a rename,
 * and readPairRow insists on exactly one row. pairDone also checks the run's verdict file, so a
 * row counts only when the run it names agrees with it.
 */
#include "tools/veldor-batch/pair_row.h"

#include "io/verdict_file.h"
#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/csv_records.h"
#include "tools/veldor-batch/run_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veldor::batch {

namespace {

// formatPairRow emits its fields in this order. parsePairRows finds columns by their header names,
// so a file in another order still reads, but formatPairRow must keep to this list.
const std::vector<std::string> kColumns = {
    "pair_id", "class",           "status",          "verdict", "exit_status", "truth", "points", "missing_points",
    "mean_px", "median_px",       "max_px",          "correspondences", "inliers", "reprojection_median_px",
    "refined", "lens_k1",         "lens_k2",         "seconds", "checkerboard", "run_folder", "run_index", "log",
    "reason"};

// A measured number with nine decimals; "" for one that was not measured (NaN or infinite).
std::string number(double value) {
  // A finite value goes out with nine decimals, e.g. 2.25 becomes "2.250000000".
  if (!std::isfinite(value)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.9f", value);
  return text;
}

// The number of a field; `missing` for an empty one (and for the "inf" and "nan" of older rows).
double readNumber(const std::string& text, double missing) {
  // These words are read as missing. Any other text must be a whole number: for "3.5x", stod uses
  // 3 of 4 characters, so it throws, and parsePairRows turns that into an InputError.
  if (text.empty() || text == "inf" || text == "-inf" || text == "nan") return missing;
  std::size_t used = 0;
  const double value = std::stod(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

// Works like readNumber for integers: "" gives `missing`, "-1" gives -1, and "12a" throws.
int readInteger(const std::string& text, int missing) {
  if (text.empty()) return missing;
  std::size_t used = 0;
  const int value = std::stoi(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

}  // namespace

// These are the only statuses of a pair that veldor judged. pairDone treats a row with any other
// status ("bad-input", "failed", "timeout" ...) as not done.
bool isFinishedStatus(const std::string& status) {
  return status == "ok" || status == "doubtful" || status == "not-registered";
}

std::string pairRowHeader() { return csvLine(kColumns); }

// When errors.found is false, mean, median and max are written empty whatever they hold, so
// parsePairRows reads them back as infinity. Counts of -1 become "", and only the first two lens
// coefficients are written.
std::string formatPairRow(const PairRow& row) {
  const bool measured = row.errors.found;
  auto lens = [&](std::size_t k) { return k < row.lens.size() ? number(row.lens[k]) : std::string(); };
  return csvLine({row.id, row.className, row.status, row.verdict, std::to_string(row.exitStatus),
                  row.hasTruth ? "1" : "0", std::to_string(row.errors.points), std::to_string(row.errors.missing),
                  measured ? number(row.errors.mean) : "", measured ? number(row.errors.median) : "",
                  measured ? number(row.errors.max) : "",
                  row.correspondences >= 0 ? std::to_string(row.correspondences) : "",
                  row.inliers >= 0 ? std::to_string(row.inliers) : "", number(row.reprojectionMedianPx),
                  row.refined >= 0 ? std::to_string(row.refined) : "", lens(0), lens(1), number(row.seconds),
                  row.hasCheckerboard ? "1" : "0", row.runFolder, std::to_string(row.runIndex), row.log, row.reason});
}

// The first record must be a header that starts with "pair_id". Columns are matched by name, so a
// row file with fewer columns reads each missing one as "" and its default.
std::vector<PairRow> parsePairRows(const std::string& text, const std::string& source) {
  const std::vector<CsvRecord> records = parseCsv(text, source);
  if (records.empty() || records[0].fields.empty() || records[0].fields[0] != "pair_id")
    throw InputError(source + ": not a file of pair rows (its first line is not the header " + pairRowHeader() + ")");
  // Maps each header name to its index; a name that appears twice keeps its last index.
  std::map<std::string, std::size_t> column;
  for (std::size_t k = 0; k < records[0].fields.size(); ++k) column[records[0].fields[k]] = k;
  std::vector<PairRow> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::vector<std::string>& fields = records[r].fields;
    // Gives "" for a column the header lacks.
    auto field = [&](const std::string& name) {
      const auto found = column.find(name);
      return found != column.end() && found->second < fields.size() ? fields[found->second] : std::string();
    };
    PairRow row;
    try {
      // A record whose field count differs from the header's is refused, not read with shifted
      // fields.
      if (fields.size() != records[0].fields.size()) throw std::invalid_argument("field count");
      row.id = field("pair_id");
      row.className = field("class");
      row.status = field("status");
      row.verdict = field("verdict");
      row.exitStatus = readInteger(field("exit_status"), 0);
      row.hasTruth = field("truth") == "1";
      row.errors.points = readInteger(field("points"), 0);
      row.errors.missing = readInteger(field("missing_points"), 0);
      // An empty error field gives infinity, so an unmeasured pair can never pass for one with
      // zero error.
      const double infinity = std::numeric_limits<double>::infinity();
      row.errors.mean = readNumber(field("mean_px"), infinity);
      row.errors.median = readNumber(field("median_px"), infinity);
      row.errors.max = readNumber(field("max_px"), infinity);
      row.correspondences = readInteger(field("correspondences"), -1);
      row.inliers = readInteger(field("inliers"), -1);
      row.reprojectionMedianPx = readNumber(field("reprojection_median_px"), std::nan(""));
      row.refined = readInteger(field("refined"), -1);
      // lens_k2 is read only after a non-empty lens_k1. An empty lens_k1 leaves `lens` empty.
      for (const char* name : {"lens_k1", "lens_k2"}) {
        if (field(name).empty()) break;
        row.lens.push_back(readNumber(field(name), 0.0));
      }
      row.seconds = readNumber(field("seconds"), 0.0);
      row.hasCheckerboard = field("checkerboard") == "1";
      row.runFolder = field("run_folder");
      row.runIndex = readInteger(field("run_index"), 0);
      row.log = field("log");
      row.reason = field("reason");
    } catch (const std::exception&) {
      throw InputError(source + ":" + std::to_string(records[r].line) + ": not a pair row (" + pairRowHeader() + ")");
    }
    // `found` is worked out here, not read from the file. Only a judged pair with truth, not
    // "not-registered", and with a finite mean counts. Example: "doubtful", truth "1", mean_px
    // "0.8" gives found; the same row with mean_px "" gives infinity, so not found.
    row.errors.found = row.hasTruth && row.status != "not-registered" && isFinishedStatus(row.status) &&
                       std::isfinite(row.errors.mean);
    rows.push_back(row);
  }
  return rows;
}

void writePairRow(const std::string& planFolder, const PairRow& row) {
  const std::string path = pairFolder(planFolder, row.id) + "/row.csv";
  std::error_code error;
  // An error here is ignored; it shows up when the file cannot be written.
  std::filesystem::create_directories(pairFolder(planFolder, row.id), error);
  {
    // The text goes to a ".partial" file, which then replaces row.csv by a rename. A reader
    // therefore sees the previous row.csv or the new one, never a half-written line.
    std::ofstream file(path + ".partial");
    file << pairRowHeader() << "\n" << formatPairRow(row) << "\n";
    // Closing before the check catches errors from the final flush as well.
    file.close();
    if (!file) throw InputError(writeErrorMessage(path));
  }
  std::filesystem::rename(path + ".partial", path, error);
  if (error) throw InputError(writeErrorMessage(path) + ": " + error.message());
}

bool readPairRow(const std::string& planFolder, const std::string& id, PairRow& row) {
  const std::string path = pairFolder(planFolder, id) + "/row.csv";
  // A missing file returns false. A present but malformed one throws from parsePairRows.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  const std::vector<PairRow> rows = parsePairRows(text.str(), path);
  // A file with only a header, or with two rows, is refused.
  if (rows.size() != 1) throw InputError(path + ": not one pair row");
  row = rows.front();
  return true;
}

bool pairDone(const std::string& planFolder, const std::string& id, const std::vector<std::string>& retried) {
  PairRow row;
  try {
    if (!readPairRow(planFolder, id, row)) return false;
  } catch (const InputError&) {
    return false;  // a damaged row is run again
  }
  // An unfinished status, or a row without a run folder, is never done.
  if (!isFinishedStatus(row.status) || row.runFolder.empty()) return false;
  // Statuses the caller asks to retry count as not done, e.g. retried {"doubtful"} runs doubtful
  // pairs again.
  if (std::find(retried.begin(), retried.end(), row.status) != retried.end()) return false;
  const RunOutputs outputs = runOutputs(planFolder + "/" + row.runFolder);
  std::error_code error;
  // With no verdict word recorded, a pair counts only when its row says ok and its run wrote the
  // execution-time file.
  if (row.verdict.empty())  // a veldor that writes no verdict file: its complete runs
    return row.status == "ok" && std::filesystem::is_regular_file(outputs.executionTime, error);
  // Otherwise the verdict file's entry for the row's runIndex must carry the same verdict word. A
  // missing entry or an unreadable verdict file means not done.
  try {
    for (const TestVerdict& verdict : readVerdictFile(outputs.verdicts))
      if (verdict.testIndex == row.runIndex) return verdictName(verdict.verdict) == row.verdict;
  } catch (const InputError&) {
  }
  return false;
}

}  // namespace veldor::batch
