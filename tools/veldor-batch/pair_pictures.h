#pragma once
// The pictures by which a pair is checked by eye, as veldor drew them for its run (outputCheckPictures:
// a checkerboard and a blend from the solved mapping, full size and as thumbnails), gathered into the
// pair's folder under the names the report shows.

#include "tools/veldor-batch/run_outputs.h"

#include <string>

namespace veldor::batch {

/// Puts test image `test`'s pictures of the run `run` into `folder` (created) as checkerboard.jpg,
/// blend.jpg, checkerboard_thumb.jpg and blend_thumb.jpg: hard links where the file system allows,
/// else copies. Returns "" when all four are there, else why not.
std::string gatherPairPictures(const RunOutputs& run, int test, const std::string& folder);

}  // namespace veldor::batch
