#pragma once
// The public fundus registration benchmark's folder layout. Its root holds Images/ with
// <Class><NN>_1.<ext> (the reference) and <Class><NN>_2.<ext> (the test), "Ground Truth/" with
// control_points_<Class><NN>_1_2.txt, whose lines read "x_ref y_ref x_test y_test" (the first point
// pair in the _1 image, the second in the _2 image), and Masks/ with the camera's field-of-view mask.
// A flat folder holding the images and truth files together is read too.
//
// Masks/ may hold one mask per image (<Class><NN>_<1|2>.<ext>, or with a "_mask" suffix or a "mask_"
// prefix) or one mask of the camera for every image (mask.<ext>, or the folder's only image); a
// pair uses its own two masks when both are there, else the camera's mask, else none (veldor then
// finds the field of view in the image).

#include "tools/veldor-batch/pair_manifest.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// The file names of a benchmark's folders (only names, no paths); an empty folder path stands for a
/// folder the layout does not have.
struct LayoutListing {
  std::string imageFolder;
  std::vector<std::string> images;
  std::string truthFolder;
  std::vector<std::string> truth;
  std::string maskFolder;
  std::vector<std::string> masks;
};

/// The pairs of a layout, and what a user should know about them (pairs without truth or masks).
struct LayoutPairs {
  std::vector<PairEntry> pairs;
  std::vector<std::string> warnings;
};

/// Returns the pairs found among the file names: pair id <Class><NN>, class the leading letters, paths
/// under the listing's folders, the control points and masks when their files are listed. Other
/// files are ignored. Warns, naming the pairs (the first ten), when some or all pairs have no truth
/// file, and when a mask folder leaves pairs without masks. Throws InputError naming the file for an
/// image _1 without its _2 (or the other way round), and when no pair is found.
LayoutPairs layoutPairs(const LayoutListing& listing);

/// Returns the pairs of the benchmark folder `folder`: its root (with an Images folder), its Images
/// folder itself (read from the root above it), or a flat folder, checked as a manifest's are.
/// Throws InputError naming the folder when it cannot be read.
LayoutPairs scanBenchmarkFolder(const std::string& folder);

}  // namespace veldor::batch
