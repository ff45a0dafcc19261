/*
 * Splits a command line into value options and bare flags, then turns option text into integers,
 * reals, fixed-length real lists and image index ranges. Every failure throws InputError with the
 * option name passed as `what` and the offending text. A tool first calls parseArguments with the
 * names it accepts, then reads values through optionText and the parse helpers. parseInteger and
 * parseReal accept a string only if all of it is consumed as a number.
 */
#include "tools/common/cli_arguments.h"

namespace veldor::tools {

// argv[0] is skipped. Every other word must be a known option name, and a value option also
// consumes the word after it.
ParsedArguments parseArguments(int argc, const char* const* argv, const std::vector<std::string>& valueOptions,
                               const std::vector<std::string>& flagOptions) {
  auto contains = [](const std::vector<std::string>& list, const std::string& word) {
    for (const std::string& item : list)
      if (item == word) return true;
    return false;
  };
  ParsedArguments parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // rfind at position 0 is a prefix test, so any word not starting with "--" is rejected, a lone
    // "-h" included.
    if (word.rfind("--", 0) != 0) throw InputError("unexpected argument '" + word + "' (options start with --)");
    const std::string name = word.substr(2);
    // Flags are tested first, so a name in both lists counts as a flag and takes no value.
    if (contains(flagOptions, name)) {
      parsed.flags.push_back(name);
    } else if (contains(valueOptions, name)) {
      if (i + 1 >= argc) throw InputError("option --" + name + " needs a value");
      // The next word is taken as the value whatever it looks like, so "--out --size" sets out to
      // "--size". Repeated options append in order.
      parsed.values[name].push_back(argv[++i]);
    } else {
      throw InputError("unknown option '" + word + "'");
    }
  }
  return parsed;
}

bool hasFlag(const ParsedArguments& parsed, const std::string& name) {
  for (const std::string& flag : parsed.flags)
    if (flag == name) return true;
  return false;
}

std::string optionText(const ParsedArguments& parsed, const std::string& name, const std::string& fallback) {
  const auto found = parsed.values.find(name);
  // The last occurrence wins. A vector in values is only created by push_back, so back() always
  // has an element.
  return found == parsed.values.end() ? fallback : found->second.back();
}

long parseInteger(const std::string& text, const std::string& what) {
  // strtol sets errno only on failure, so it is cleared first to tell an out-of-range value from a
  // stale one.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text is rejected explicitly, because on "" strtol leaves end at a '\0'. A leftover
  // character such as the x of "5x" is rejected too.
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw InputError(what + ": '" + text + "' is not an integer");
  return value;
}

double parseReal(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // value == value is false only for NaN, and the ±1e300 bounds reject infinities such as "inf"
  // along with values near them.
  if (text.empty() || *end != '\0' || errno == ERANGE || !(value == value) || value > 1e300 || value < -1e300)
    throw InputError(what + ": '" + text + "' is not a finite number");
  return value;
}

std::vector<double> parseRealList(const std::string& text, std::size_t count, const std::string& what) {
  std::istringstream words(text);
  std::vector<double> values;
  std::string word;
  while (words >> word) values.push_back(parseReal(word, what));
  if (values.size() != count)
    throw InputError(what + ": expected " + std::to_string(count) + " numbers in '" + text + "', found " +
                     std::to_string(values.size()));
  return values;
}

std::vector<int> parseIndexList(const std::string& text, const std::string& what) {
  std::vector<int> indices;
  std::istringstream parts(text);
  std::string part;
  // Parts are split at commas; "1,3..5" gives 1, 3, 4, 5. An empty part, as in "1,,2", reaches
  // parseInteger("") and throws. Duplicates are kept.
  while (std::getline(parts, part, ',')) {
    const std::size_t dots = part.find("..");
    long first = 0, last = 0;
    if (dots == std::string::npos) {
      first = last = parseInteger(part, what);
    } else {
      first = parseInteger(part.substr(0, dots), what);
      last = parseInteger(part.substr(dots + 2), what);
    }
    // Rejects negatives, descending ranges such as "3..1", and ranges of more than 100001 indices.
    if (first < 0 || last < first || last - first > 100000)
      throw InputError(what + ": '" + part + "' is not an index or an ascending range of non-negative indices");
    for (long i = first; i <= last; ++i) indices.push_back(static_cast<int>(i));
  }
  // Empty text yields no part at all, so it is caught here.
  if (indices.empty()) throw InputError(what + ": no image index in '" + text + "'");
  return indices;
}

}  // namespace veldor::tools
