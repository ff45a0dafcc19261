#pragma once
// The image work of a run as its settings ask for it: each image loaded from the run's files, and the
// correspondences of a pair read from the run's point-pair file or found automatically.

#include "io/run_config.h"
#include "imaging/correspondences.h"
#include "imaging/image_loading.h"

#include <iostream>

namespace veldor {

/// Loads image number imageNumber of the run (imageFiles(config, n)) into `set`, with its vessels
/// unless the run reads its correspondences from files; as the imaging load says otherwise.
void loadImageSet(ImageSet& set, int imageNumber, const RunConfig& config, bool isReference, bool imageAndMaskOnly,
                  std::ostream& out = std::cout);

/// Finds the correspondences of a reference/test pair of the run: from its point-pair file under
/// externalRegistrPts, else automatically; carried through the initial eye. Under intermediate output
/// writes their drawing to keypointOutputStem + ".png" and automatic pairs to its ".txt". As the
/// imaging search says otherwise.
void findCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const CameraModel& referenceCamera,
                         const CameraModel& testCamera, const RunConfig& config,
                         ReferenceFeatureCache* referenceFeatures = nullptr);

}  // namespace veldor
