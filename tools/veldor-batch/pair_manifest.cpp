/*
 * Reads a manifest of image pairs into PairEntry values and checks them. Lines either follow the
 * positional column order or, when the first record names pair_id, the columns its header names in
 * any order. manifestPairs checks each line on its own and gathers every refused line into one
 * text, so a single InputError reports them all. readManifest then makes the paths absolute
 * against the manifest's folder and adds the problems from checkPairs (repeated ids, missing
 * files, unreadable control points) to the same error.
 */
#include "tools/veldor-batch/pair_manifest.h"

#include "eval/control_point_errors.h"
#include "geometry/input_error.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veldor::batch {

namespace {

// Positional lines use this order. reference_mask, test_mask and camera can be given only through
// a header.
const std::vector<std::string> kPositionalColumns = {"pair_id", "reference_image", "test_image", "control_points",
                                                     "class",   "mask",            "fov"};
const std::vector<std::string> kKnownColumns = {"pair_id", "reference_image", "test_image", "control_points",
                                                "class",   "mask",            "reference_mask", "test_mask",
                                                "fov",     "camera"};

std::string where(const std::string& source, int line) { return source + ":" + std::to_string(line) + ": "; }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// Returns the column names of a header record; throws for an unknown, repeated or missing column.
std::vector<std::string> headerColumns(const CsvRecord& header, const std::string& source) {
  std::vector<std::string> names;
  for (const std::string& name : header.fields) {
    if (std::find(kKnownColumns.begin(), kKnownColumns.end(), name) == kKnownColumns.end())
      throw InputError(where(source, header.line) + "unknown column '" + name + "' (columns: " +
                       joined(kKnownColumns) + ")");
    if (std::find(names.begin(), names.end(), name) != names.end())
      throw InputError(where(source, header.line) + "column '" + name + "' is given twice");
    names.push_back(name);
  }
  // A header may leave out any optional column, but never these three.
  for (const char* required : {"pair_id", "reference_image", "test_image"})
    if (std::find(names.begin(), names.end(), required) == names.end())
      throw InputError(where(source, header.line) + "the header has no column " + required);
  return names;
}

// Returns the field of view of a manifest field: whole degrees 1..179, as veldor reads the test camera's.
std::string checkedFov(const std::string& text, const std::string& at) {
  // At most three digits, so stoi cannot overflow and signs, blanks and decimals are refused.
  // "090" gives "90", while "45.5", "-5" and "180" throw.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  const int degrees = digits ? std::stoi(text) : 0;
  if (degrees < 1 || degrees > 179)
    throw InputError(at + "fov '" + text +
                     "' is not a field of view in whole degrees from 1 to 179 (veldor reads the test camera's in "
                     "whole degrees)");
  return std::to_string(degrees);
}

// Returns the pair of one record under `columns`.
PairEntry pairOf(const CsvRecord& record, const std::vector<std::string>& columns, bool positional,
                 const std::string& source) {
  const std::string at = where(source, record.line);
  const std::size_t count = record.fields.size();
  // Positional lines need 3 to 7 fields. Under a header, a line may be shorter than the header but
  // not longer: with a five-column header, a line of three fields is read and its last two columns
  // are empty.
  if (positional ? (count < 3 || count > columns.size()) : count > columns.size())
    throw InputError(at + std::to_string(count) + " field(s); a line is " +
                     (positional ? "pair_id,reference_image,test_image[,control_points][,class][,mask][,fov]"
                                 : joined(columns) + " (the header's columns)"));
  std::map<std::string, std::string> value;
  // Columns the line does not reach are absent from the map, and operator[] below reads them as
  // empty.
  for (std::size_t k = 0; k < count; ++k) value[columns[k]] = record.fields[k];
  for (const char* required : {"pair_id", "reference_image", "test_image"})
    if (value[required].empty()) throw InputError(at + required + " is empty");
  PairEntry pair;
  pair.id = value["pair_id"];
  if (!isSafeName(pair.id))
    throw InputError(at + "pair id '" + pair.id +
                     "' is not a safe folder name (1 to 100 letters, digits, '.', '_' or '-', not starting with "
                     "'.' or '-')");
  pair.reference = value["reference_image"];
  pair.test = value["test_image"];
  pair.controlPoints = value["control_points"];
  pair.className = value["class"];
  if (!pair.className.empty() && !isSafeName(pair.className))
    throw InputError(at + "class '" + pair.className + "' is not a safe name (letters, digits, '.', '_' or '-')");
  // The mask column gives both masks, and reference_mask or test_mask override it for their own
  // side. For example, mask m.png with test_mask t.png gives m.png and t.png.
  pair.referenceMask = value["reference_mask"].empty() ? value["mask"] : value["reference_mask"];
  pair.testMask = value["test_mask"].empty() ? value["mask"] : value["test_mask"];
  // Masks come in pairs, so one without the other is refused.
  if (pair.referenceMask.empty() != pair.testMask.empty())
    throw InputError(at + "a mask is given for the " + (pair.testMask.empty() ? "reference" : "test") +
                     " image only; give both (the column mask gives one for both)");
  if (!value["fov"].empty()) pair.fov = checkedFov(value["fov"], at);
  pair.camera = value["camera"];
  if (!pair.camera.empty() && !isSafeName(pair.camera))
    throw InputError(at + "camera '" + pair.camera + "' is not a safe name (letters, digits, '.', '_' or '-')");
  // The line is kept for messages in checkPairs, such as where a repeated id was first given.
  pair.line = record.line;
  return pair;
}

// Returns the pairs of a manifest's text, adding a line to `problems` for every line it refuses and
// one when there are no pairs and no other problem.
std::vector<PairEntry> manifestPairs(const std::string& text, const std::string& source, std::string& problems) {
  std::vector<PairEntry> pairs;
  std::vector<CsvRecord> records;
  // A CSV syntax error leaves no records, so it is the only problem reported. Errors in single
  // lines below are collected, and reading goes on.
  try {
    records = parseCsv(text, source);
  } catch (const InputError& bad) {
    problems += std::string(bad.what()) + "\n";
    return pairs;
  }
  std::vector<std::string> columns = kPositionalColumns;
  bool positional = true;
  for (std::size_t k = 0; k < records.size(); ++k) {
    try {
      const std::vector<std::string>& fields = records[k].fields;
      // Only the first record can be a header, recognized by any field that is exactly pair_id. A
      // pair_id on a later line is read as data.
      if (k == 0 && std::find(fields.begin(), fields.end(), "pair_id") != fields.end()) {
        columns = headerColumns(records[k], source);
        positional = false;
        continue;
      }
      pairs.push_back(pairOf(records[k], columns, positional, source));
    } catch (const InputError& bad) {
      problems += std::string(bad.what()) + "\n";
    }
  }
  // The no-pairs message is added only when nothing else explains the empty result, as for a
  // manifest of only comments.
  if (pairs.empty() && problems.empty())
    problems = source + ": no pairs (a line is pair_id,reference_image,test_image[,control_points][,class]"
                        "[,mask][,fov], or columns named by a header line)\n";
  return pairs;
}

}  // namespace

bool isSafeName(const std::string& name) {
  // run-01 and a.b_c pass; .hidden, -x, "a b" and a 101-character name fail.
  if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<PairEntry> parseManifest(const std::string& text, const std::string& source) {
  std::string problems;
  std::vector<PairEntry> pairs = manifestPairs(text, source, problems);
  // Every problem line ends in a line end, and the last one is dropped from the message.
  if (!problems.empty()) throw InputError(problems.substr(0, problems.size() - 1));
  return pairs;
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  const std::filesystem::path given(path);
  // A relative path is taken from `folder`, then made absolute (against the current directory if
  // `folder` is relative) and normalized. Folder /data and path imgs/../a.png give /data/a.png.
  const std::filesystem::path full = given.is_absolute() ? given : std::filesystem::path(folder) / given;
  return std::filesystem::absolute(full).lexically_normal().string();
}

void checkPairs(const std::vector<PairEntry>& pairs, const std::string& source) {
  std::ostringstream problems;
  std::map<std::string, int> seen;
  auto at = [&](const PairEntry& pair) {
    return (pair.line > 0 ? where(source, pair.line) : source + ": ") + "pair " + pair.id + ": ";
  };
  for (const PairEntry& pair : pairs) {
    // emplace keeps the first line of an id, so a repeat is reported with the line where the id
    // first appeared.
    const auto [previous, added] = seen.emplace(pair.id, pair.line);
    if (!added) {
      problems << at(pair) << "the pair id was already given"
               << (previous->second > 0 ? " on line " + std::to_string(previous->second) : std::string()) << "\n";
    }
    // The error_code overloads make a path that cannot be checked read as missing instead of
    // throwing.
    std::error_code error;
    const std::pair<const char*, const std::string*> files[] = {{"reference image ", &pair.reference},
                                                                {"test image ", &pair.test},
                                                                {"reference mask ", &pair.referenceMask},
                                                                {"test mask ", &pair.testMask}};
    for (const auto& [role, path] : files)
      if (!path->empty() && !std::filesystem::is_regular_file(*path, error))
        problems << at(pair) << role << *path << " does not exist\n";
    if (pair.controlPoints.empty()) continue;
    // A missing control-point file is reported without trying to parse it.
    if (!std::filesystem::is_regular_file(pair.controlPoints, error)) {
      problems << at(pair) << "control-point file " << pair.controlPoints << " does not exist\n";
      continue;
    }
    try {
      // The rows are read only to check that the file parses; what is read is not kept.
      tools::readPointRows(pair.controlPoints, 4);
    } catch (const InputError& bad) {
      problems << at(pair) << "control-point file " << bad.what() << " (lines are \"x_ref y_ref x_test y_test\")\n";
    }
  }
  const std::string text = problems.str();
  if (!text.empty()) throw InputError(text.substr(0, text.size() - 1));
}

std::vector<PairEntry> readManifest(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw InputError(readErrorMessage(path));
  std::ostringstream text;
  text << file.rdbuf();
  std::string problems;
  std::vector<PairEntry> pairs = manifestPairs(text.str(), path, problems);
  // Paths in the manifest are relative to its own folder. They are resolved before checkPairs, so
  // the existence checks do not depend on the current directory.
  const std::string folder = std::filesystem::absolute(path).parent_path().string();
  for (PairEntry& pair : pairs)
    for (std::string* field : {&pair.reference, &pair.test, &pair.controlPoints, &pair.referenceMask, &pair.testMask})
      if (!field->empty()) *field = resolveAgainst(folder, *field);
  // The problems from checkPairs are added to the per-line ones, so a single error lists both
  // kinds.
  try {
    checkPairs(pairs, path);
  } catch (const InputError& bad) {
    problems += std::string(bad.what()) + "\n";
  }
  if (!problems.empty()) throw InputError(problems.substr(0, problems.size() - 1));
  return pairs;
}

}  // namespace veldor::batch
