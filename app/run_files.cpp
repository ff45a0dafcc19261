/*
 * Builds from RunConfig every path a run reads or writes, so the readers and writers that share a
 * file agree on its name. Inputs come from imageFolder and outputs go to outputFolder. Most output
 * names start with referenceTag, so runs against different reference images write distinct files
 * into the same folder. Every function here only joins strings and touches no file.
 */
#include "app/run_files.h"

namespace veldor {

std::string referenceTag(const RunConfig& config) {
  // For imageBodyName "img" and referenceImage 1 this returns "img1".
  return config.imageBodyName + std::to_string(config.referenceImage);
}

std::string imagePath(const RunConfig& config, int imageNumber) {
  return config.imageFolder + "/" + config.imageBodyName + std::to_string(imageNumber) + "." +
         config.imageExtension;
}

std::string externalMaskPath(const std::string& folder, const std::string& value, int imageNumber) {
  // A '.' fourth from the end marks a file name with a three-letter extension. "mask.png" names
  // one file for every image, while "mask_" for image 7 becomes "mask_7.png". Values shorter than
  // four characters are always stems.
  const bool hasExtension = value.size() >= 4 && value[value.size() - 4] == '.';
  return folder + "/" + (hasExtension ? value : value + std::to_string(imageNumber) + ".png");
}

ImageFiles imageFiles(const RunConfig& config, int imageNumber) {
  ImageFiles files;
  files.image = imagePath(config, imageNumber);
  // Without external masks these paths stay empty and the load derives the masks from the image.
  if (config.externalMasks) files.mask = externalMaskPath(config.imageFolder, config.mask, imageNumber);
  if (config.externalFeaturesMasks) {
    files.featureMask = externalMaskPath(config.imageFolder, config.featuresMask, imageNumber);
  }
  return files;
}

DerivedMaskPaths derivedMaskPaths(const RunConfig& config, int imageNumber) {
  DerivedMaskPaths paths;
  // Only masks that were derived are written, and only with intermediate output on; a mask read
  // from a file is never written back.
  if (config.outputOptions.outputIntermStuff) {
    const std::string number = std::to_string(imageNumber);
    if (!config.externalMasks) paths.mask = config.outputFolder + "/mask_" + number + ".png";
    if (!config.externalFeaturesMasks) paths.featureMask = config.outputFolder + "/feature_mask_" + number + ".png";
  }
  return paths;
}

std::string externalCorrespondencePath(const RunConfig& config, int testImageNumber) {
  // The generic name ignores the test number, so every test image of the run reads the same pair
  // file.
  if (config.genericFolderName) return config.imageFolder + "/manual_points_1_2.txt";
  return config.imageFolder + "/" + config.registrationPts + "_" + referenceTag(config) + "_" +
         std::to_string(testImageNumber) + ".txt";
}

std::string keypointOutputStem(const RunConfig& config, int testImageNumber) {
  return config.outputFolder + "/keypoints_" + referenceTag(config) + "_" + std::to_string(testImageNumber);
}

std::string externalControlPointsPath(const RunConfig& config, int testImageNumber) {
  return config.imageFolder + "/" + config.controlPts + "_" + referenceTag(config) + "_" +
         std::to_string(testImageNumber) + ".txt";
}

std::string correspondenceOutputPath(const RunConfig& config, int testImageNumber) {
  return config.outputFolder + "/correspondences_" + referenceTag(config) + "_" + std::to_string(testImageNumber) +
         ".txt";
}

std::string resultFilePath(const std::string& fileTail, const RunConfig& config) {
  // For fileTail "results.txt" with tag "img1" this gives outputFolder/img1_results.txt.
  return config.outputFolder + "/" + referenceTag(config) + "_" + fileTail;
}

std::string distortionFilePath(const RunConfig& config) {
  return config.outputFolder + "/" + referenceTag(config) + "_distortion.txt";
}

std::string verdictFilePath(const RunConfig& config) {
  return config.outputFolder + "/" + referenceTag(config) + "_verdict.txt";
}

std::string configurationCopyPath(const RunConfig& config) { return config.outputFolder + "/config_parameters.cfg"; }

std::string executionTimePath(const RunConfig& config) { return config.outputFolder + "/execution_time.txt"; }

std::string raytracingPath(const RunConfig& config, const std::string& caseName) {
  return config.outputFolder + "/Raytracing_" + caseName + ".txt";
}

std::string projectedPath(const RunConfig& config, const std::string& caseName, const std::string& extension) {
  return config.outputFolder + "/Projected_" + caseName + extension;
}

std::string controlPointsOutputStem(const RunConfig& config, int testImageNumber) {
  return config.outputFolder + "/" + config.controlPts + "_" + referenceTag(config) + "_" +
         std::to_string(testImageNumber);
}

std::string checkPicturePath(const RunConfig& config, int testImageNumber, const std::string& picture) {
  // For tag "img1", test 3 and picture "blend" this gives outputFolder/img1_3_blend.jpg.
  return config.outputFolder + "/" + referenceTag(config) + "_" + std::to_string(testImageNumber) + "_" + picture +
         ".jpg";
}

}  // namespace veldor
