/*
 * Rebuilds, for one test image of a run, the test image drawn in the reference frame from what the
 * run left in its folder: its settings, the solved pose and the lens distortion.
 * denseRegisteredImage drives the chain (settings, pose, test image, masks, disc-centred cameras,
 * then registeredTestImage). Any step that fails returns an empty Mat and puts the reason in
 * `why`. pairImageExtension and runMask pick the image extension and the masks the way the run's
 * settings say.
 */
#include "tools/veldor-eval/registered_view.h"

#include "app/distortion_file.h"
#include "imaging/field_of_view.h"

namespace veldor::tools {

std::string pairImageExtension(const EvalOptions& options, const std::string& runFolder) {
  // An extension given on the command line wins. Otherwise the run's setting is used, and the
  // option's default when the run has no settings or an empty extension.
  if (options.extensionGiven) return options.extension;
  const std::optional<RunSettings> settings = readRunSettings(runFolder);
  return settings && !settings->imageExtension.empty() ? settings->imageExtension : options.extension;
}

std::string truthImagePath(const EvalOptions& options, int index, const std::string& extension) {
  // For example, truthFolder "gt", body "img", index 3 and extension "png" give "gt/img3.png".
  return options.truthFolder + "/" + options.body + std::to_string(index) + "." + extension;
}

cv::Mat runMask(const EvalOptions& options, const RunSettings& settings, const cv::Mat& image, int index) {
  if (!settings.externalMasks) return buildDefaultMask(image);
  cv::Mat mask = cv::imread(externalMaskPath(options.truthFolder, settings.mask, index), cv::IMREAD_GRAYSCALE);
  // An external mask whose size differs from the image's comes back empty, which the caller
  // reports as unreadable.
  return mask.size() == image.size() ? mask : cv::Mat();
}

cv::Mat denseRegisteredImage(const EvalOptions& options, const std::string& runFolder, int test,
                             const cv::Mat& reference, std::string& why) {
  const std::optional<RunSettings> settings = readRunSettings(runFolder);
  if (!settings) {
    why = runFolder + "/config_parameters.cfg is missing or incomplete";
    return {};
  }
  // The results and distortion files are named after the reference image, e.g.
  // run/img0_results.txt for body "img" and reference 0.
  const std::string stem = runFolder + "/" + options.body + std::to_string(options.reference);
  const std::optional<EyePose> pose = readSolvedPose(stem + "_results.txt", test);
  if (!pose) {
    why = stem + "_results.txt has no result line for test image " + std::to_string(test);
    return {};
  }
  const std::string testPath = truthImagePath(options, test, pairImageExtension(options, runFolder));
  const cv::Mat testImage = cv::imread(testPath, cv::IMREAD_COLOR);
  if (testImage.empty()) {
    why = testPath + " cannot be read";
    return {};
  }
  const cv::Mat referenceMask = runMask(options, *settings, reference, options.reference);
  const cv::Mat testMask = runMask(options, *settings, testImage, test);
  // A zero extent means the mask holds no field of view. The cameras below are centred on each
  // mask's disc, so both masks must be non-empty first.
  if (referenceMask.empty() || testMask.empty() || fieldOfViewExtent(referenceMask) <= 0 ||
      fieldOfViewExtent(testMask) <= 0) {
    why = "the field-of-view masks of the pair cannot be read or are empty";
    return {};
  }
  const CameraModel referenceCamera = buildDiscCentredCamera(settings->camera1Fov, settings->lensToCorneaDistance,
                                                             kPixelSize, reference, referenceMask);
  const CameraModel testCamera =
      buildDiscCentredCamera(settings->camera2Fov, settings->lensToCorneaDistance, kPixelSize, testImage, testMask);
  const PairLenses lens = readDistortionLine(stem + "_distortion.txt", test);
  return registeredTestImage(testImage, testMask, referenceMask, referenceCamera, testCamera, *pose, lens);
}

}  // namespace veldor::tools
