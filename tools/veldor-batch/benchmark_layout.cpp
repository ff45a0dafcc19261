#include "tools/veldor-batch/benchmark_layout.h"

#include "geometry/input_error.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

namespace veldor::batch {

namespace {

// The parts of a benchmark image name "<letters><digits>_<1|2>.<letters or digits>".
struct ImageName {
  std::string className;
  std::string number;
  char side = 0;
  std::string extension;
};

// Returns whether `name` is a benchmark image name, filling `parts`.
bool parseImageName(const std::string& name, ImageName& parts) {
  auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t k = 0;
  while (k < name.size() && isLetter(name[k])) ++k;
  const std::size_t digitsStart = k;
  while (k < name.size() && isDigit(name[k])) ++k;
  if (digitsStart == 0 || k == digitsStart || k + 3 > name.size()) return false;
  if (name[k] != '_' || (name[k + 1] != '1' && name[k + 1] != '2') || name[k + 2] != '.') return false;
  const std::string extension = name.substr(k + 3);
  const auto isWordCharacter = [&](char c) { return isLetter(c) || isDigit(c); };
  if (extension.empty() || !std::all_of(extension.begin(), extension.end(), isWordCharacter)) return false;
  parts = {name.substr(0, digitsStart), name.substr(digitsStart, k - digitsStart), name[k + 1], extension};
  return true;
}

}  // namespace

std::vector<PairEntry> layoutPairs(const std::vector<std::string>& names, const std::string& folder) {
  const std::set<std::string> present(names.begin(), names.end());
  std::vector<std::string> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<PairEntry> pairs;
  std::ostringstream problems;
  for (const std::string& name : sorted) {
    ImageName parts;
    if (!parseImageName(name, parts)) continue;
    const std::string id = parts.className + parts.number;
    const std::string& extension = parts.extension;
    const bool isReference = parts.side == '1';
    const std::string partner = id + (isReference ? "_2." : "_1.") + extension;
    if (!present.count(partner)) {
      problems << folder << "/" << name << ": its " << (isReference ? "test image " : "reference image ") << partner
               << " is missing\n";
      continue;
    }
    if (!isReference) continue;
    PairEntry pair;
    pair.id = id;
    pair.className = parts.className;
    pair.reference = folder + "/" + name;
    pair.test = folder + "/" + partner;
    const std::string truth = "control_points_" + id + "_1_2.txt";
    if (present.count(truth)) pair.controlPoints = folder + "/" + truth;
    pairs.push_back(pair);
  }
  const std::string text = problems.str();
  if (!text.empty()) throw InputError(text.substr(0, text.size() - 1));
  if (pairs.empty())
    throw InputError(folder + ": no image pairs <Class><NN>_1.<ext> and <Class><NN>_2.<ext> in the folder");
  return pairs;
}

std::vector<PairEntry> scanBenchmarkFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path normal = fs::absolute(folder, error).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();  // a trailing '/'
  const std::string absolute = normal.string();
  std::vector<std::string> names;
  fs::directory_iterator it(absolute, error);
  if (error) throw InputError(readErrorMessage(folder) + ": " + error.message());
  for (const fs::directory_entry& entry : it) names.push_back(entry.path().filename().string());
  std::vector<PairEntry> pairs = layoutPairs(names, absolute);
  checkPairs(pairs, folder);
  return pairs;
}

}  // namespace veldor::batch
