#include "app/run_images.h"

#include "app/run_files.h"
#include "geometry/output_file.h"
#include "geometry/point_files.h"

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
  source.draw = config.outputOptions.outputIntermStuff;
  source.initialEyeRadii = config.initialEyeRadii;
  const CorrespondenceDrawing drawing =
      findCorrespondences(referenceSet, testSet, referenceCamera, testCamera, source, referenceFeatures);
  if (!source.draw) return;
  // The pairs as drawn and, when they were found automatically, as matched in each image.
  const std::string stem = keypointOutputStem(config, testSet.imageNumber);
  writePngFile(drawing.picture, stem + ".png");
  if (!config.externalRegistrPts) writePointPairs(drawing.referencePoints, drawing.testPoints, stem + ".txt");
}

}  // namespace veldor
