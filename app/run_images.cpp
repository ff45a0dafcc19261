#include "app/run_images.h"

#include "app/run_files.h"

namespace veldor {

void loadImageSet(ImageSet& set, int imageNumber, const RunConfig& config, bool isReference, bool imageAndMaskOnly,
                  std::ostream& out) {
  loadImageSet(set, imageNumber, imageFiles(config, imageNumber), !config.externalRegistrPts, isReference,
               imageAndMaskOnly, out);
}

void findCorrespondences(ImageSet& referenceSet, ImageSet& testSet, const CameraModel& referenceCamera,
                         const CameraModel& testCamera, const RunConfig& config,
                         ReferenceFeatureCache* referenceFeatures) {
  CorrespondenceSource source;
  if (config.externalRegistrPts) source.pointPairFile = externalCorrespondencePath(config, testSet.imageNumber);
  if (config.outputOptions.outputIntermStuff) source.drawingStem = keypointOutputStem(config, testSet.imageNumber);
  source.initialEyeRadii = config.initialEyeRadii;
  findCorrespondences(referenceSet, testSet, referenceCamera, testCamera, source, referenceFeatures);
}

}  // namespace veldor
