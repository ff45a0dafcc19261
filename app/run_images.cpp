#include "app/run_images.h"

#include "app/run_files.h"
#include "io/output_file.h"
#include "io/point_files.h"

namespace veldor {

void loadImageSet(ImageSet& set, int imageNumber, const RunConfig& config, bool isReference, bool imageAndMaskOnly,
                  std::ostream& out) {
  loadImageSet(set, imageNumber, imageFiles(config, imageNumber), !config.externalRegistrPts, isReference,
               imageAndMaskOnly, out);
  // The derived masks for inspection; a failure is reported and the run goes on.
  const DerivedMaskPaths derived = derivedMaskPaths(config, imageNumber);
  if (!derived.mask.empty()) writePngFile(set.mask, derived.mask, out);
  if (!derived.featureMask.empty() && !imageAndMaskOnly) writePngFile(set.featureMask, derived.featureMask, out);
}

Correspondences findCorrespondences(const ImageSet& referenceSet, const ImageSet& testSet, const RunConfig& config,
                                    ReferenceFeatureCache* referenceFeatures) {
  CorrespondenceSource source;
  Correspondences read;
  if (config.externalRegistrPts) {
    // The first two numbers of a line belong to the reference image, the last two to the test image.
    const PointPairs pairs = readPointPairs(externalCorrespondencePath(config, testSet.imageNumber));
    read = {pairs.first, pairs.second};
    source.given = &read;
  }
  source.draw = config.outputOptions.outputIntermStuff;
  CorrespondenceDrawing drawing;
  const Correspondences pairs = matchCorrespondences(referenceSet, testSet, source, referenceFeatures, &drawing);
  if (!source.draw) return pairs;
  // The pairs as drawn and, when they were found automatically, as matched in each image.
  const std::string stem = keypointOutputStem(config, testSet.imageNumber);
  writePngFile(drawing.picture, stem + ".png");
  if (!config.externalRegistrPts) writePointPairs(drawing.referencePoints, drawing.testPoints, stem + ".txt");
  return pairs;
}

bool writeCorrespondences(const Correspondences& pairs, const std::string& path) {
  std::vector<cv::Point2f> reference, test;
  for (int i = 0; i < pairs.referencePixels.rows; ++i) {
    reference.emplace_back(pairs.referencePixels.at<float>(i, 0), pairs.referencePixels.at<float>(i, 1));
    test.emplace_back(pairs.testPixels.at<float>(i, 0), pairs.testPixels.at<float>(i, 1));
  }
  return writePointPairs(reference, test, path);
}

}  // namespace veldor
