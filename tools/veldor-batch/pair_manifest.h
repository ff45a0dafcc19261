#pragma once
// The pairs of a data set: a CSV manifest, one pair a line, read into records with every line
// checked before anything is planned. With a header line (a first line with a field "pair_id") the
// columns go by their names, in any order: pair_id, reference_image, test_image (required), control_points,
// class, mask (the field-of-view mask of both images), reference_mask, test_mask, fov (degrees), camera
// (the device that took the pair: pairs of one camera share a lens; empty for the data set's one camera).
// Without one they are pair_id,reference_image,test_image[,control_points][,class][,mask][,fov].

#include "tools/veldor-batch/csv_records.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// One registration pair. Paths are absolute or relative to the folder the pair was read from;
/// every field but the id and the two images may be empty (`fov` "" keeps the template's cameras).
/// `line` is the manifest line (0 for a scanned layout).
struct PairEntry {
  std::string id;
  std::string reference;
  std::string test;
  std::string controlPoints;
  std::string className;
  std::string referenceMask;
  std::string testMask;
  std::string fov;
  int line = 0;
  std::string camera;  // the device that took the pair; "" for the data set's one camera
};

/// Returns the name of a pair's camera field as lens files name it: "default", the data set's one
/// camera, for "".
inline std::string cameraName(const std::string& camera) { return camera.empty() ? "default" : camera; }

/// Returns whether `name` can be used as a folder name as it stands: 1 to 100 letters, digits,
/// '.', '_' or '-', not starting with '.' or '-'.
bool isSafeName(const std::string& name);

/// Returns the pairs of a manifest's text, paths as given. `source` names it in messages. Throws
/// InputError listing every problem, one per line, "<source>:<line>: ...": an unknown or repeated
/// column name, a missing required column, a wrong field count, an empty required field, an unsafe
/// pair id, class or camera, a mask for one image only, a field of view that is not whole degrees in 1..179,
/// and no pairs at all.
std::vector<PairEntry> parseManifest(const std::string& text, const std::string& source);

/// Returns the pairs of a manifest file with their paths resolved against the manifest's folder.
/// Throws InputError naming the file and line for what parseManifest refuses and what checkPairs
/// finds; every problem of the file is listed in one message.
std::vector<PairEntry> readManifest(const std::string& path);

/// Returns `path` made absolute against `folder` when it is relative, in normal form.
std::string resolveAgainst(const std::string& folder, const std::string& path);

/// Throws InputError listing, one per line, the problems of `pairs` that make a plan impossible:
/// duplicated ids, missing images, masks or control-point files, control-point files whose number
/// count is not a multiple of four ("x_ref y_ref x_test y_test" per line). `source` names where they
/// came from.
void checkPairs(const std::vector<PairEntry>& pairs, const std::string& source);

}  // namespace veldor::batch
