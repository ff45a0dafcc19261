#include "app/run_folder.h"

#include "geometry/input_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace veldor {

namespace {

constexpr int kMostRunsPerName = 10000;

[[noreturn]] void cannotCreate(const std::string& path, const std::string& reason) {
  std::string message = " --(!) Cannot create the output folder " + path + ": " + reason;
  // outputFolder is joined to imageFolder, so an absolute name shows up as a doubled slash.
  if (path.find("//") != std::string::npos) message += " (outputFolder names a folder inside imageFolder)";
  throw InputError(message);
}

}  // namespace

void createSharedFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (std::filesystem::is_directory(path)) return;
  cannotCreate(path, error ? error.message() : "a file of that name is in the way");
}

std::string createRunFolder(const std::string& path) {
  for (int k = 1; k <= kMostRunsPerName; ++k) {
    const std::string candidate = k == 1 ? path : path + " (" + std::to_string(k) + ")";
    // mkdir fails with EEXIST when the name is taken, by another run or anything else: exclusive.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) cannotCreate(candidate, std::generic_category().message(errno));
  }
  cannotCreate(path, "every name up to \"(" + std::to_string(kMostRunsPerName) + ")\" is taken");
}

}  // namespace veldor
