#pragma once
// The output folders of a run: the shared folder above the runs, and a folder that belongs to one run
// only, so that two runs started in the same second never mix or replace each other's files.

#include <string>

namespace veldor {

/// An exclusive lock on `<folder>/veldor.lock` (flock), held as long as the object lives and released
/// when the process ends however it ends: two runs into one shared folder would mix their files.
class FolderLock {
 public:
  /// Takes the lock at once and writes this process's id into the file. Throws InputError naming the
  /// folder (and the process that holds it, when the file says) when another process holds it, or when
  /// the lock file cannot be made.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int descriptor_ = -1;
};

/// Creates `path` (one level) unless it is a folder already. Throws InputError naming it when it
/// cannot be created.
void createSharedFolder(const std::string& path);

/// Creates the folder `path` for this run alone and returns it. When a file or folder of that name
/// exists already, the first free name of "path (2)", "path (3)", ... is created and returned instead.
/// Throws InputError naming the folder when it cannot be created.
std::string createRunFolder(const std::string& path);

}  // namespace veldor
