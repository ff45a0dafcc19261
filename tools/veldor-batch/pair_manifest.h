#pragma once
// The pairs of a data set: a CSV manifest "pair_id,reference_image,test_image[,control_points][,class]"
// read into records, with every line checked before anything is planned.

#include <string>
#include <vector>

namespace veldor::batch {

/// One registration pair. Paths are absolute or relative to the folder the pair was read from;
/// `controlPoints` and `className` may be empty. `line` is the manifest line (0 for a scanned layout).
struct PairEntry {
  std::string id;
  std::string reference;
  std::string test;
  std::string controlPoints;
  std::string className;
  int line = 0;
};

/// Returns whether `name` can be used as a folder name as it stands: 1 to 100 letters, digits,
/// '.', '_' or '-', not starting with '.' or '-'.
bool isSafeName(const std::string& name);

/// Returns the pair of one manifest line, its fields trimmed of blanks. Returns false (and leaves
/// `entry` alone) for a blank line, a '#' comment and the header line that starts with "pair_id".
/// Throws InputError "<source>:<line>: ..." for a wrong field count, an empty field, an unsafe
/// pair id or class.
bool parseManifestLine(const std::string& text, int line, const std::string& source, PairEntry& entry);

/// Returns the pairs of a manifest file with their paths resolved against the manifest's folder.
/// Throws InputError naming the file and line for a line parseManifestLine refuses, a duplicated
/// pair id, and an image or control-point file that does not exist; every problem of the file is
/// listed in one message.
std::vector<PairEntry> readManifest(const std::string& path);

/// Returns `path` made absolute against `folder` when it is relative, in normal form.
std::string resolveAgainst(const std::string& folder, const std::string& path);

/// Throws InputError listing, one per line, the problems of `pairs` that make a plan impossible:
/// duplicated ids, missing images or control-point files, control-point files whose number count is
/// not a multiple of four ("x_ref y_ref x_test y_test" per line). `source` names where they came from.
void checkPairs(const std::vector<PairEntry>& pairs, const std::string& source);

}  // namespace veldor::batch
