#pragma once
// Every path a run reads or writes, built from its settings in one place: the images, masks and
// point files it reads from imageFolder, and the result files and drawings it writes to outputFolder.

#include "io/run_config.h"
#include "imaging/image_loading.h"

#include <string>

namespace veldor {

/// Returns imageBodyName + referenceImage, the stem of every result file of a run.
std::string referenceTag(const RunConfig& config);

/// Returns the path of image number n: imageFolder + "/" + imageBodyName + n + "." + imageExtension.
std::string imagePath(const RunConfig& config, int imageNumber);

/// Returns the path of an external mask: folder + "/" + value when value's fourth-last character is
/// "." (one file for every image), otherwise folder + "/" + value + n + ".png".
std::string externalMaskPath(const std::string& folder, const std::string& value, int imageNumber);

/// Returns the files of image number n that a load reads: the image, and its external masks when the
/// settings name them.
ImageFiles imageFiles(const RunConfig& config, int imageNumber);

/// Where the masks derived for image number n are written (empty: not written).
struct DerivedMaskPaths {
  std::string mask;
  std::string featureMask;
};

/// Returns, with intermediate output on, outputFolder + "/mask_" + n + ".png" for a mask derived from
/// the image and "/feature_mask_" + n + ".png" for a derived feature mask; else nothing.
DerivedMaskPaths derivedMaskPaths(const RunConfig& config, int imageNumber);

/// Returns the path of the external point-pair file of a reference/test pair:
/// imageFolder + "/manual_points_1_2.txt" under genericFolderName, else
/// imageFolder + "/" + registrationPts + "_" + imageBodyName + ref + "_" + test + ".txt".
std::string externalCorrespondencePath(const RunConfig& config, int testImageNumber);

/// Returns the stem (without extension) of the "keypoints_" drawings of a reference/test pair:
/// outputFolder + "/keypoints_" + imageBodyName + ref + "_" + test.
std::string keypointOutputStem(const RunConfig& config, int testImageNumber);

/// Returns the path of the external control point file of a test image:
/// imageFolder + "/" + controlPts + "_" + imageBodyName + ref + "_" + test + ".txt".
std::string externalControlPointsPath(const RunConfig& config, int testImageNumber);

/// Returns the path of the correspondences a run used for a test image, as a point-pair file that
/// externalRegistrPts reads: outputFolder + "/correspondences_" + imageBodyName + ref + "_" + test + ".txt".
std::string correspondenceOutputPath(const RunConfig& config, int testImageNumber);

/// Returns the path outputFolder + "/" + imageBodyName + referenceImage + "_" + fileTail of a result file.
std::string resultFilePath(const std::string& fileTail, const RunConfig& config);

/// Returns outputFolder + "/" + imageBodyName + referenceImage + "_distortion.txt", the lens
/// coefficient behind each test image's results.
std::string distortionFilePath(const RunConfig& config);

/// Returns outputFolder + "/" + imageBodyName + referenceImage + "_verdict.txt", the verdict and evidence
/// behind each test image's results.
std::string verdictFilePath(const RunConfig& config);

/// Returns outputFolder + "/config_parameters.cfg", the copy of the configuration file.
std::string configurationCopyPath(const RunConfig& config);

/// Returns outputFolder + "/execution_time.txt", written last: a run folder is complete when it exists.
std::string executionTimePath(const RunConfig& config);

/// Returns outputFolder + "/Raytracing_" + caseName + ".txt", the traced eye surface of a case.
std::string raytracingPath(const RunConfig& config, const std::string& caseName);

/// Returns outputFolder + "/Projected_" + caseName + extension (".png" the registered image, ".txt"
/// its point list).
std::string projectedPath(const RunConfig& config, const std::string& caseName, const std::string& extension);

/// Returns the stem of the control point outputs of a test image:
/// outputFolder + "/" + controlPts + "_" + imageBodyName + ref + "_" + test.
std::string controlPointsOutputStem(const RunConfig& config, int testImageNumber);

/// Returns the path of a picture by which test image `test`'s registration is checked by eye:
/// outputFolder + "/" + imageBodyName + ref + "_" + test + "_" + picture + ".jpg", `picture` being
/// "checkerboard" or "blend", with "_thumb" for its thumbnail.
std::string checkPicturePath(const RunConfig& config, int testImageNumber, const std::string& picture);

}  // namespace veldor
