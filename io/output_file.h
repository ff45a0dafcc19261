#pragma once
// Output files are written completely or not at all: every write is checked up to the close, a file
// that could not be finished is removed and named, and the process counts such failures so that a
// run can end with a status that says so.

#include <opencv2/core.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

namespace veldor {

/// Returns how many output files could not be written completely since the process started.
int failedOutputCount();

/// Prints writeErrorMessage(path) to `out`, removes what was left at `path` when it is a regular file
/// (a device such as /dev/full is left alone) and counts the failure. Returns false.
bool failOutput(const std::string& path, std::ostream& out = std::cout);

/// Prints writeErrorMessage(path), cuts the file at `path` back to its first `keptBytes` bytes (what it
/// held before a failed append) and counts the failure. Returns false.
bool failAppendedOutput(const std::string& path, std::uintmax_t keptBytes);

/// Appends `text` to the file at `path`, creating it when missing. Returns false when the text could not
/// be written whole: the file is named and counted and keeps exactly its earlier bytes (a file this
/// call created is removed).
bool appendWhole(const std::string& path, const std::string& text);

/// Closes `output`; returns true when everything written reached the file, else fails the output.
bool finishOutput(std::ofstream& output, const std::string& path, std::ostream& out = std::cout);

/// Writes `image` (8-bit, 1 or 3 channels) as PNG to `path`, replacing it. Returns false after
/// failOutput (message to `out`) when it cannot be encoded or written completely.
bool writePngFile(const cv::Mat& image, const std::string& path, std::ostream& out = std::cout);

/// Writes `image` (8-bit, 1 or 3 channels) as JPEG of `quality` (0..100) to `path`, replacing it;
/// returns false as writePngFile does.
bool writeJpegFile(const cv::Mat& image, const std::string& path, int quality, std::ostream& out = std::cout);

}  // namespace veldor
