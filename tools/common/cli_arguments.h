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
ParsedArguments parseArguments(int argc, const char* const* argv, const std::vector<std::string>& valueOptions,
                               const std::vector<std::string>& flagOptions);

/// Returns whether the flag `name` was given.
bool hasFlag(const ParsedArguments& parsed, const std::string& name);

/// Returns the last value of option `name`, or `fallback` when it was not given.
std::string optionText(const ParsedArguments& parsed, const std::string& name, const std::string& fallback);

/// Returns the whole of `text` as an integer. Throws InputError naming `what` when it is not one.
long parseInteger(const std::string& text, const std::string& what);

/// Returns the whole of `text` as a finite real number. Throws InputError naming `what` otherwise.
double parseReal(const std::string& text, const std::string& what);

/// Returns exactly `count` reals from the blank-separated `text`. Throws InputError naming `what`
/// when a word is not a number or the count differs.
std::vector<double> parseRealList(const std::string& text, std::size_t count, const std::string& what);

/// Returns the image indices of `text`: "3", "1..4" (inclusive), or a comma list of both ("1,3..5").
/// Indices are non-negative and ascending order is kept as written. Throws InputError naming `what`.
std::vector<int> parseIndexList(const std::string& text, const std::string& what);

}  // namespace veldor::tools
