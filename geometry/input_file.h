#pragma once
// Whether a path names a file a run can read, told before it is opened: opening a named pipe for reading
// waits for a writer, and a device or a folder is no input at all.

#include <string>

namespace veldor {

/// The problem inputFileProblem returns for a path where nothing is.
inline const char* const kMissingFileProblem = "the file is missing";

/// Returns what keeps `path` from being read as an input file, or an empty string for a regular file
/// that may be read: "the file is missing", "it is a folder, not a file", "it is a named pipe, not a
/// file", "it is a device, not a file", "it is a socket, not a file", "it is a symbolic link to a missing
/// file", "it is a loop of symbolic links", "it cannot be read (<reason>)". Never opens the file.
std::string inputFileProblem(const std::string& path);

}  // namespace veldor
