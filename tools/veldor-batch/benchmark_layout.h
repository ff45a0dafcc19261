#pragma once
// The public fundus registration benchmark's folder layout: images <Class><NN>_1.<ext> (the reference)
// and <Class><NN>_2.<ext> (the test), truth control_points_<Class><NN>_1_2.txt, whose lines read
// "x_ref y_ref x_test y_test" (the first point pair in the _1 image, the second in the _2 image).

#include "tools/veldor-batch/pair_manifest.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// Returns the pairs found among the file names of one folder: pair id <Class><NN>, class the
/// leading letters, paths under `folder`; the control points when their file is among the names.
/// Other files are ignored. Throws InputError naming the file for an image _1 without its _2 (or the
/// other way round), and when no pair is found.
std::vector<PairEntry> layoutPairs(const std::vector<std::string>& names, const std::string& folder);

/// Returns the pairs of the benchmark folder `folder` (layoutPairs of its file names, checked as a
/// manifest's are). Throws InputError naming the folder when it cannot be read.
std::vector<PairEntry> scanBenchmarkFolder(const std::string& folder);

}  // namespace veldor::batch
