#include "tools/veldor-batch/benchmark_layout.h"

#include "geometry/input_error.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace veldor::batch {

std::vector<PairEntry> layoutPairs(const std::vector<std::string>& names, const std::string& folder) {
  static const std::regex image(R"(([A-Za-z]+)([0-9]+)_([12])\.([A-Za-z0-9]+))");
  const std::set<std::string> present(names.begin(), names.end());
  std::vector<std::string> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  std::vector<PairEntry> pairs;
  std::ostringstream problems;
  for (const std::string& name : sorted) {
    std::smatch parts;
    if (!std::regex_match(name, parts, image)) continue;
    const std::string id = parts[1].str() + parts[2].str();
    const std::string extension = parts[4].str();
    const bool isReference = parts[3] == "1";
    const std::string partner = id + (isReference ? "_2." : "_1.") + extension;
    if (!present.count(partner)) {
      problems << folder << "/" << name << ": its " << (isReference ? "test image " : "reference image ") << partner
               << " is missing\n";
      continue;
    }
    if (!isReference) continue;
    PairEntry pair;
    pair.id = id;
    pair.className = parts[1].str();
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
