#include "tools/veldor-batch/pair_manifest.h"

#include "geometry/input_error.h"
#include "tools/veldor-eval/control_point_errors.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace veldor::batch {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> splitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, ',')) fields.push_back(trimmed(field));
  if (!text.empty() && text.back() == ',') fields.push_back("");
  return fields;
}

std::string where(const std::string& source, int line) { return source + ":" + std::to_string(line) + ": "; }

}  // namespace

bool isSafeName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool parseManifestLine(const std::string& text, int line, const std::string& source, PairEntry& entry) {
  const std::string content = trimmed(text);
  if (content.empty() || content[0] == '#') return false;
  const std::vector<std::string> fields = splitFields(content);
  if (!fields.empty() && fields[0] == "pair_id") return false;
  if (fields.size() < 3 || fields.size() > 5)
    throw InputError(where(source, line) + std::to_string(fields.size()) +
                     " field(s); a line is pair_id,reference_image,test_image[,control_points][,class]");
  static const char* const kNames[] = {"pair_id", "reference_image", "test_image"};
  for (int k = 0; k < 3; ++k)
    if (fields[k].empty()) throw InputError(where(source, line) + kNames[k] + " is empty");
  if (!isSafeName(fields[0]))
    throw InputError(where(source, line) + "pair id '" + fields[0] +
                     "' is not a safe folder name (1 to 100 letters, digits, '.', '_' or '-', not starting with "
                     "'.' or '-')");
  PairEntry parsed;
  parsed.id = fields[0];
  parsed.reference = fields[1];
  parsed.test = fields[2];
  if (fields.size() >= 4) parsed.controlPoints = fields[3];
  if (fields.size() == 5) {
    parsed.className = fields[4];
    if (parsed.className.empty() || !isSafeName(parsed.className))
      throw InputError(where(source, line) + "class '" + parsed.className +
                       "' is not a safe name (letters, digits, '.', '_' or '-')");
  }
  parsed.line = line;
  entry = parsed;
  return true;
}

std::string resolveAgainst(const std::string& folder, const std::string& path) {
  const std::filesystem::path given(path);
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
    const auto [previous, added] = seen.emplace(pair.id, pair.line);
    if (!added) {
      problems << at(pair) << "the pair id was already given"
               << (previous->second > 0 ? " on line " + std::to_string(previous->second) : std::string()) << "\n";
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(pair.reference, error))
      problems << at(pair) << "reference image " << pair.reference << " does not exist\n";
    if (!std::filesystem::is_regular_file(pair.test, error))
      problems << at(pair) << "test image " << pair.test << " does not exist\n";
    if (pair.controlPoints.empty()) continue;
    if (!std::filesystem::is_regular_file(pair.controlPoints, error)) {
      problems << at(pair) << "control-point file " << pair.controlPoints << " does not exist\n";
      continue;
    }
    try {
      tools::readPointRows(pair.controlPoints, 4);
    } catch (const InputError& bad) {
      problems << at(pair) << "control-point file " << bad.what() << " (lines are \"x_ref y_ref x_test y_test\")\n";
    }
  }
  const std::string text = problems.str();
  if (!text.empty()) throw InputError(text.substr(0, text.size() - 1));
}

std::vector<PairEntry> readManifest(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw InputError(readErrorMessage(path));
  const std::string folder = std::filesystem::absolute(path).parent_path().string();
  std::vector<PairEntry> pairs;
  std::ostringstream problems;
  std::string text;
  for (int line = 1; std::getline(file, text); ++line) {
    try {
      PairEntry entry;
      if (!parseManifestLine(text, line, path, entry)) continue;
      entry.reference = resolveAgainst(folder, entry.reference);
      entry.test = resolveAgainst(folder, entry.test);
      if (!entry.controlPoints.empty()) entry.controlPoints = resolveAgainst(folder, entry.controlPoints);
      pairs.push_back(entry);
    } catch (const InputError& bad) {
      problems << bad.what() << "\n";
    }
  }
  try {
    checkPairs(pairs, path);
  } catch (const InputError& bad) {
    problems << bad.what() << "\n";
  }
  const std::string all = problems.str();
  if (!all.empty()) throw InputError(all.substr(0, all.size() - 1));
  if (pairs.empty())
    throw InputError(path + ": no pairs (a line is pair_id,reference_image,test_image[,control_points][,class])");
  return pairs;
}

}  // namespace veldor::batch
