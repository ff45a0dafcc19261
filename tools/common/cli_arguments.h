#pragma once
// Command-line parsing shared by the helper tools: "--name value" pairs, numbers, number lists and
// test-image index ranges, each failing with an InputError that names the option and the bad value.

#include "geometry/input_error.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace veldor::tools {

/// The options of one command line: value options by name (without "--"), and bare flags.
struct ParsedArguments {
  std::map<std::string, std::vector<std::string>> values;  // every occurrence, in order
  std::vector<std::string> flags;
};

/// Returns the options of argv[1..]. `valueOptions` take the next word as their value; `flagOptions`
/// take none. Throws InputError for an unknown option, a stray word or a missing value.
inline ParsedArguments parseArguments(int argc, const char* const* argv, const std::vector<std::string>& valueOptions,
                                      const std::vector<std::string>& flagOptions) {
  auto contains = [](const std::vector<std::string>& list, const std::string& word) {
    for (const std::string& item : list)
      if (item == word) return true;
    return false;
  };
  ParsedArguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) throw InputError("unexpected argument '" + word + "' (options start with --)");
    const std::string name = word.substr(2);
    if (contains(flagOptions, name)) {
      parsed.flags.push_back(name);
    } else if (contains(valueOptions, name)) {
      if (i + 1 >= argc) throw InputError("option --" + name + " needs a value");
      parsed.values[name].push_back(argv[++i]);
    } else {
      throw InputError("unknown option '" + word + "'");
    }
  }
  return parsed;
}

/// Returns whether the flag `name` was given.
inline bool hasFlag(const ParsedArguments& parsed, const std::string& name) {
  for (const std::string& flag : parsed.flags)
    if (flag == name) return true;
  return false;
}

/// Returns the last value of option `name`, or `fallback` when it was not given.
inline std::string optionText(const ParsedArguments& parsed, const std::string& name, const std::string& fallback) {
  const auto found = parsed.values.find(name);
  return found == parsed.values.end() ? fallback : found->second.back();
}

/// Returns the whole of `text` as an integer. Throws InputError naming `what` when it is not one.
inline long parseInteger(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw InputError(what + ": '" + text + "' is not an integer");
  return value;
}

/// Returns the whole of `text` as a finite real number. Throws InputError naming `what` otherwise.
inline double parseReal(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !(value == value) || value > 1e300 || value < -1e300)
    throw InputError(what + ": '" + text + "' is not a finite number");
  return value;
}

/// Returns exactly `count` reals from the blank-separated `text`. Throws InputError naming `what`
/// when a word is not a number or the count differs.
inline std::vector<double> parseRealList(const std::string& text, std::size_t count, const std::string& what) {
  std::istringstream words(text);
  std::vector<double> values;
  std::string word;
  while (words >> word) values.push_back(parseReal(word, what));
  if (values.size() != count)
    throw InputError(what + ": expected " + std::to_string(count) + " numbers in '" + text + "', found " +
                     std::to_string(values.size()));
  return values;
}

/// Returns the image indices of `text`: "3", "1..4" (inclusive), or a comma list of both ("1,3..5").
/// Indices are non-negative and ascending order is kept as written. Throws InputError naming `what`.
inline std::vector<int> parseIndexList(const std::string& text, const std::string& what) {
  std::vector<int> indices;
  std::istringstream parts(text);
  std::string part;
  while (std::getline(parts, part, ',')) {
    const std::size_t dots = part.find("..");
    long first = 0, last = 0;
    if (dots == std::string::npos) {
      first = last = parseInteger(part, what);
    } else {
      first = parseInteger(part.substr(0, dots), what);
      last = parseInteger(part.substr(dots + 2), what);
    }
    if (first < 0 || last < first || last - first > 100000)
      throw InputError(what + ": '" + part + "' is not an index or an ascending range of non-negative indices");
    for (long i = first; i <= last; ++i) indices.push_back(static_cast<int>(i));
  }
  if (indices.empty()) throw InputError(what + ": no image index in '" + text + "'");
  return indices;
}

}  // namespace veldor::tools
