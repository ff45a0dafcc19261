#pragma once
// Every file a run will read, checked before any work: a missing or damaged file stops the run at
// once, named with the test image and batch that need it, instead of hours later at its batch.

#include "app/memory_estimate.h"
#include "io/run_config.h"

namespace veldor {

/// Checks (for a configuration validateConfiguration accepts) the reference image and every test image of
/// every batch (a batch starting at t reads
/// t .. t + S − 1 for S = simultaneousTestImages, so up to finalTestImage + S − 1), their external
/// masks and feature masks, and the correspondence and control point files they need. Returns the
/// image sizes for the memory estimate. Throws InputError with readErrorMessage(path), what is wrong
/// (missing, not a regular file, unreadable, cut short, malformed, damaged, an image smaller than
/// 64 x 64 pixels) and which image and batch need the file.
ImageSizes checkRunInputs(const RunConfig& config);

}  // namespace veldor
