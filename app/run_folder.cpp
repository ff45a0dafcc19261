/*
 * Creates the output folders of a run and keeps concurrent runs apart. createSharedFolder makes
 * the common parent if needed. createRunFolder claims a fresh folder, counting on mkdir failing
 * with EEXIST for a taken name. FolderLock holds an flock on a lock file inside a folder and
 * writes its process id there, so a second run into that folder fails at once with a message
 * naming the holder.
 */
#include "app/run_folder.h"

#include "geometry/input_error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace veldor {

namespace {

// The search stops after "path (10000)".
constexpr int kMostRunsPerName = 10000;

[[noreturn]] void cannotCreate(const std::string& path, const std::string& reason) {
  std::string message = " --(!) Cannot create the output folder " + path + ": " + reason;
  // outputFolder is joined to imageFolder, so an absolute name shows up as a doubled slash.
  if (path.find("//") != std::string::npos) message += " (outputFolder names a folder inside imageFolder)";
  throw InputError(message);
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) {
  const std::string path = folder + "/veldor.lock";
  // O_CREAT without O_TRUNC keeps the current holder's process id readable; the file is emptied
  // only after the lock has been won.
  descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor_ < 0) {
    throw InputError(" --(!) Cannot lock the output folder " + folder + ": " + path + ": " + std::strerror(errno));
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other run.
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before pread and close can change it.
    const int error = errno;
    char holder[32] = {};
    // Reads at most 31 bytes, so with the zeroed buffer the text always stays terminated.
    const ssize_t length = ::pread(descriptor_, holder, sizeof holder - 1, 0);
    ::close(descriptor_);
    descriptor_ = -1;
    if (error != EWOULDBLOCK) {
      throw InputError(" --(!) Cannot lock the output folder " + folder + ": " + std::strerror(error));
    }
    std::string process(holder, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Keeps only the leading digits, dropping the newline; a file with no leading digits leaves
    // the process out of the message.
    process = process.substr(0, process.find_first_not_of("0123456789"));
    throw InputError(" --(!) The output folder " + folder + " is in use by another veldor run" +
                     (process.empty() ? std::string() : " (process " + process + ")") +
                     ": two runs would mix their files there; wait for it to end, or set genericFolderName 0");
  }
  // The descriptor stays open after the constructor, because the flock lasts only as long as it
  // does.
  const std::string process = std::to_string(::getpid()) + "\n";
  const bool noted = ::ftruncate(descriptor_, 0) == 0 &&
                     ::pwrite(descriptor_, process.data(), process.size(), 0) == static_cast<ssize_t>(process.size());
  static_cast<void>(noted);  // the id only helps a second run's message; the lock holds without it
}

FolderLock::~FolderLock() {
  // Closing the descriptor releases the lock; a descriptor of -1 was never locked.
  if (descriptor_ >= 0) ::close(descriptor_);
}

void createSharedFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  // Success is judged by the folder existing, not by the error, so a folder that already exists is
  // accepted.
  if (std::filesystem::is_directory(path)) return;
  cannotCreate(path, error ? error.message() : "a file of that name is in the way");
}

std::string createRunFolder(const std::string& path) {
  for (int k = 1; k <= kMostRunsPerName; ++k) {
    // For "out" the names tried are "out", "out (2)", "out (3)" and so on.
    const std::string candidate = k == 1 ? path : path + " (" + std::to_string(k) + ")";
    // mkdir fails with EEXIST when the name is taken, by another run or anything else: exclusive.
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) cannotCreate(candidate, std::generic_category().message(errno));
  }
  // cannotCreate never returns, so no return statement is needed after the loop.
  cannotCreate(path, "every name up to \"(" + std::to_string(kMostRunsPerName) + ")\" is taken");
}

}  // namespace veldor
