/*
 * Classifies a path with stat, lstat and access without opening it, and returns a reason for the
 * user or an empty string. Failures of stat are sorted by errno first, then the file type is
 * checked, and read permission comes last.
 */
#include "geometry/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace veldor {

std::string inputFileProblem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // errno is saved because the lstat call below may overwrite it.
    const int error = errno;
    struct stat link {};
    // stat follows links but lstat does not, so ENOENT from stat on a path that lstat sees as a
    // link means the link points nowhere.
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "it is a symbolic link to a missing file";
    }
    if (error == ENOENT || error == ENOTDIR) return kMissingFileProblem;
    if (error == ELOOP) return "it is a loop of symbolic links";
    return std::string("it cannot be read (") + std::strerror(error) + ")";
  }
  if (S_ISDIR(status.st_mode)) return "it is a folder, not a file";
  if (S_ISFIFO(status.st_mode)) return "it is a named pipe, not a file";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "it is a device, not a file";
  if (S_ISSOCK(status.st_mode)) return "it is a socket, not a file";
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
  return std::string();
}

}  // namespace veldor
