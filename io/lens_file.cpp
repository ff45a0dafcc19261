/*
 * Turns lens calibrations into per-camera text blocks and parses them back with errors naming file
 * and line. lensFileText writes solved cameras as blocks and unsolved ones as '#' lines, which
 * readLensFile skips, so a round trip returns only the solved cameras. writeLensFile removes the
 * old file before appendWhole, so the text never follows stale content. readLensFile keeps, beside
 * `calibrations`, a list per camera of the single entries already seen, and checks each block's k1
 * and k2 when the next camera line or the end of the file arrives.
 */
#include "io/lens_file.h"

#include "geometry/input_error.h"
#include "io/output_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {

namespace {

// nan is spelled out as the exact word readNumber accepts where nan is allowed; other values get
// nine significant digits.
std::string number(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Reads a number of a line: the whole word must be one (nan allowed where `nanAllowed`).
double readNumber(std::istringstream& words, const std::string& where, bool nanAllowed) {
  std::string word;
  if (!(words >> word)) throw InputError(where + ": a number is missing");
  if (nanAllowed && word == "nan") return std::nan("");
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // strtod must consume the whole word, so "0.1x" stops at 'x' and is refused; non-finite results,
  // such as "inf" or an overflowing 1e999, are refused as well.
  if (word.empty() || *end != '\0' || !std::isfinite(value)) throw InputError(where + ": '" + word + "' is not a number");
  return value;
}

}  // namespace

std::string lensFileText(const std::vector<LensCalibration>& calibrations) {
  std::ostringstream text;
  text << "# Lens of each camera: lensDistortion k1 and lensDistortionK2 k2 register its pairs with it.\n";
  for (const LensCalibration& c : calibrations) {
    if (!c.solved) {
      text << "# camera " << c.camera << ": no lens (no pair could be used)\n";
      for (const LeftOutPair& pair : c.leftOut) {
        text << "#   left_out " << pair.name << " " << number(pair.medianError) << " " << pair.reason << "\n";
      }
      continue;
    }
    text << "\ncamera " << c.camera << "\n"
         << "k1 " << number(c.lens.k1) << "\n"
         << "k2 " << number(c.lens.k2) << "\n"
         << "spread " << number(c.spread.k1) << " " << number(c.spread.k2) << "\n"
         << "median_error_px " << number(c.medianError) << "\n";
    // Used pair names are wrapped ten to a line: 23 names give lines of 10, 10 and 3, each
    // starting with "used".
    constexpr std::size_t kNamesPerLine = 10;
    for (std::size_t i = 0; i < c.used.size(); i += kNamesPerLine) {
      text << "used";
      for (std::size_t j = i; j < std::min(c.used.size(), i + kNamesPerLine); ++j) text << " " << c.used[j];
      text << "\n";
    }
    for (const LeftOutPair& pair : c.leftOut) {
      text << "left_out " << pair.name << " " << number(pair.medianError) << " " << pair.reason << "\n";
    }
  }
  return text.str();
}

bool writeLensFile(const std::vector<LensCalibration>& calibrations, const std::string& path) {
  std::error_code ignored;
  // appendWhole only appends, so the old file must go first; the error is ignored because a
  // missing file is the usual case.
  std::filesystem::remove(path, ignored);
  return appendWhole(path, lensFileText(calibrations));
}

std::vector<LensCalibration> readLensFile(const std::string& path) {
  std::ifstream file(path);
  if (!file || std::filesystem::is_directory(path)) throw InputError(readErrorMessage(path));
  std::vector<LensCalibration> calibrations;
  std::vector<std::vector<std::string>> given;  // per camera, the single entries seen
  // A missing k1 or k2 is reported at blockLine, the camera's own line, not at the line where its
  // block ended.
  auto finish = [&path](const LensCalibration& c, const std::vector<std::string>& seen, int line) {
    for (const char* needed : {"k1", "k2"}) {
      if (std::find(seen.begin(), seen.end(), needed) == seen.end()) {
        throw InputError(path + ":" + std::to_string(line) + ": camera " + c.camera + " has no " + needed);
      }
    }
  };
  int number = 0, blockLine = 0;
  for (std::string text; std::getline(file, text);) {
    ++number;
    std::istringstream words(text);
    std::string key;
    // A word read by >> is never empty, so key[0] exists; this also skips the "#   left_out" lines
    // of unsolved cameras.
    if (!(words >> key) || key[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number);
    if (key == "camera") {
      // The previous block is complete once a new camera line starts, so it is checked here.
      if (!calibrations.empty()) finish(calibrations.back(), given.back(), blockLine);
      LensCalibration c;
      if (!(words >> c.camera)) throw InputError(where + ": the camera has no name");
      for (const LensCalibration& other : calibrations) {
        if (other.camera == c.camera) throw InputError(where + ": camera " + c.camera + " is named twice");
      }
      c.solved = true;
      calibrations.push_back(c);
      given.emplace_back();
      blockLine = number;
      continue;
    }
    if (calibrations.empty()) throw InputError(where + ": '" + key + "' comes before the first camera line");
    LensCalibration& c = calibrations.back();
    // Only these four entries may appear once per camera; used and left_out lines may repeat and
    // accumulate.
    const bool single = key == "k1" || key == "k2" || key == "spread" || key == "median_error_px";
    if (single) {
      if (std::find(given.back().begin(), given.back().end(), key) != given.back().end()) {
        throw InputError(where + ": " + key + " is given twice for camera " + c.camera);
      }
      given.back().push_back(key);
    }
    if (key == "k1") {
      c.lens.k1 = readNumber(words, where, false);
    } else if (key == "k2") {
      c.lens.k2 = readNumber(words, where, false);
    } else if (key == "spread") {
      c.spread.k1 = readNumber(words, where, true);
      c.spread.k2 = readNumber(words, where, true);
    } else if (key == "median_error_px") {
      c.medianError = readNumber(words, where, true);
    } else if (key == "used") {
      for (std::string name; words >> name;) c.used.push_back(name);
      // used takes every remaining word, so the trailing-word check below does not apply.
      continue;
    } else if (key == "left_out") {
      LeftOutPair pair;
      if (!(words >> pair.name)) throw InputError(where + ": left_out names no pair");
      pair.medianError = readNumber(words, where, true);
      // The reason is the rest of the line after leading blanks; it may be empty.
      std::getline(words >> std::ws, pair.reason);
      c.leftOut.push_back(pair);
      continue;
    } else {
      throw InputError(where + ": '" + key + "' is not an entry of a lens file (camera, k1, k2, spread, "
                       "median_error_px, used, left_out)");
    }
    // A word after a single entry's value is refused, e.g. "k1 0.1 0.2" names '0.2'.
    std::string extra;
    if (words >> extra) throw InputError(where + ": '" + extra + "' follows the value of " + key);
  }
  // getline's normal end sets fail and eof; only bad marks a real read error.
  if (file.bad()) throw InputError(readErrorMessage(path));
  // The last block has no following camera line, so it is checked here; a file with no camera
  // lines gives an empty vector.
  if (!calibrations.empty()) finish(calibrations.back(), given.back(), blockLine);
  return calibrations;
}

// The first match is returned; readLensFile refuses repeated camera names, so its output has at
// most one.
const LensCalibration& lensOfCamera(const std::vector<LensCalibration>& calibrations, const std::string& camera,
                                    const std::string& path) {
  for (const LensCalibration& c : calibrations)
    if (c.camera == camera) return c;
  throw InputError(path + " holds no lens of camera " + camera);
}

}  // namespace veldor
