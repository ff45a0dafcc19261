#pragma once
// The pictures by which a registered test image is checked by eye, written into the run folder when
// outputCheckPictures asks for them: its checkerboard and blend with the reference image, drawn from
// the solved mapping, full size and as thumbnails.

#include "io/run_config.h"
#include "imaging/pair_pictures.h"

namespace veldor {

/// JPEG quality of the pictures.
constexpr int kCheckPictureQuality = 90;

/// Draws the pictures of `inputs` (drawPairPictures) and writes them as test image `test`'s
/// checkPicturePath "checkerboard", "blend", "checkerboard_thumb" and "blend_thumb" (kThumbnailWidth
/// wide), the two pictures encoded side by side. Returns false when one could not be written
/// completely (it is named, removed and counted as failOutput does; the others are still written).
bool writeCheckPictures(const RunConfig& config, int test, const PairPictureInputs& inputs);

}  // namespace veldor
