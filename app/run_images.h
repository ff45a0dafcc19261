#pragma once
// The image work of a run as its settings ask for it: each image loaded from the run's files, and the
// correspondences of a pair read from the run's point-pair file or found automatically.

#include "io/run_config.h"
#include "imaging/correspondences.h"
#include "imaging/image_loading.h"

#include <iostream>

namespace veldor {

/// Loads image number imageNumber of the run (imageFiles(config, n)) into `set`, with its vessels
/// unless the run reads its correspondences from files, and writes the masks it derived where
/// derivedMaskPaths says (a failed write is reported to `out` and the load goes on); as the imaging
/// load says otherwise.
void loadImageSet(ImageSet& set, int imageNumber, const RunConfig& config, bool isReference, bool imageAndMaskOnly,
                  std::ostream& out = std::cout);

/// Returns the correspondences of a reference/test pair of the run, each in its own image's pixels: from
/// its point-pair file under externalRegistrPts, else found automatically. Under intermediate output
/// writes their drawing to keypointOutputStem + ".png" and automatic pairs to its ".txt". Throws
/// InputError when the point-pair file cannot be read or is malformed.
Correspondences findCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet, const RunConfig& config,
                                    ReferenceFeatureCache* referenceFeatures = nullptr);

/// Writes the correspondences to `path` as a point-pair file, one "x_ref y_ref x_test y_test" line each.
/// Returns false when the file cannot be written whole (it is named and counted, see output_file.h).
bool writeCorrespondences(const Correspondences& pairs, const std::string& path);

}  // namespace veldor
