/*
 * Central write checks: every failure prints writeErrorMessage, undoes partial output (removing or
 * truncating the file) and bumps one process-wide atomic counter that failedOutputCount reads.
 * appendWhole records the size before appending so a failure can cut back to it, and the image
 * writers encode into memory before opening the file.
 */
#include "io/output_file.h"

#include "geometry/input_error.h"

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

namespace veldor {

namespace {

bool writeEncodedImage(const cv::Mat& image, const std::string& path, const std::string& extension,
                       const std::vector<int>& parameters, std::ostream& out);

// A function-local static atomic is created on first use and can be incremented from several
// threads.
std::atomic<int>& failures() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

int failedOutputCount() { return failures().load(); }

bool failOutput(const std::string& path, std::ostream& out) {
  out << writeErrorMessage(path) << std::endl;
  std::error_code ignored;
  // Only regular files are removed, so writing to a device path never deletes it.
  if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
  ++failures();
  return false;
}

bool failAppendedOutput(const std::string& path, std::uintmax_t keptBytes) {
  std::cout << writeErrorMessage(path) << std::endl;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::resize_file(path, keptBytes, ignored);
  ++failures();
  return false;
}

bool appendWhole(const std::string& path, const std::string& text) {
  // Text that cannot be appended whole is taken back out: the bytes before it stay as they were.
  std::error_code error;
  const bool existed = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t earlierBytes = existed ? std::filesystem::file_size(path, error) : 0;
  std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
  if (file) file << text;
  file.close();
  // The stream is closed before the check so a failed final flush also counts; a file that did not
  // exist before is removed rather than truncated.
  if (!file) return existed ? failAppendedOutput(path, earlierBytes) : failOutput(path);
  return true;
}

bool finishOutput(std::ofstream& output, const std::string& path, std::ostream& out) {
  output.close();
  // fail() after close covers both earlier write errors and a flush that failed at close.
  if (output.fail()) return failOutput(path, out);
  return true;
}

bool writePngFile(const cv::Mat& image, const std::string& path, std::ostream& out) {
  return writeEncodedImage(image, path, ".png", {}, out);
}

bool writeJpegFile(const cv::Mat& image, const std::string& path, int quality, std::ostream& out) {
  return writeEncodedImage(image, path, ".jpg", {cv::IMWRITE_JPEG_QUALITY, quality}, out);
}

namespace {

// Encodes `image` as `extension` says (with the encoder's `parameters`) and writes it to `path`,
// replacing it; fails the output when either cannot be done completely.
bool writeEncodedImage(const cv::Mat& image, const std::string& path, const std::string& extension,
                       const std::vector<int>& parameters, std::ostream& out) {
  std::vector<uchar> bytes;
  try {
    // imencode may return false or throw; either way failOutput runs, which also removes any
    // existing regular file at `path`.
    if (!cv::imencode(extension, image, bytes, parameters)) return failOutput(path, out);
  } catch (const cv::Exception&) {
    return failOutput(path, out);
  }
  std::ofstream output(path, std::ios::binary | std::ios::trunc);
  if (!output.is_open()) return failOutput(path, out);
  output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return finishOutput(output, path, out);
}

}  // namespace

}  // namespace veldor
