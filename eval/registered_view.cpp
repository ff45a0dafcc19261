/*
 * Gathers everything needed to redraw one test image of a run: the run's settings, its solved
 * pose, the test image, the masks, the cameras and the control points. pairImageExtension and
 * truthImagePath find the image, runMask repeats the run's choice of mask, and runPictureInputs
 * chains them. runPictureInputs stops at the first required piece it cannot get and puts the
 * reason in `why`. Control points are optional: when they are absent or cannot be paired, the
 * inputs come back without them.
 */
#include "eval/registered_view.h"

#include "io/distortion_file.h"
#include "eval/control_point_errors.h"
#include "eval/run_evaluation.h"
#include "imaging/field_of_view.h"

#include <utility>

namespace veldor::tools {

std::string pairImageExtension(const EvalOptions& options, const std::string& runFolder) {
  // An explicit --extension takes precedence over whatever the run's config says.
  if (options.extensionGiven) return options.extension;
  const std::optional<RunSettings> settings = readRunSettings(runFolder);
  // Falls back to options.extension when the config is missing or refused, or names an empty
  // extension.
  return settings && !settings->imageExtension.empty() ? settings->imageExtension : options.extension;
}

std::string truthImagePath(const EvalOptions& options, int index, const std::string& extension) {
  // For example, truthFolder "truth", body "image", index 3 and extension "png" give
  // "truth/image3.png".
  return options.truthFolder + "/" + options.body + std::to_string(index) + "." + extension;
}

cv::Mat runMask(const EvalOptions& options, const RunSettings& settings, const cv::Mat& image, int index) {
  if (!settings.externalMasks) return buildDefaultMask(image);
  cv::Mat mask = cv::imread(externalMaskPath(options.truthFolder, settings.mask, index), cv::IMREAD_GRAYSCALE);
  // cv::imread gives an empty Mat when it fails, and a mask of another size than the image is also
  // dropped as empty; runPictureInputs rejects both.
  return mask.size() == image.size() ? mask : cv::Mat();
}

std::optional<PairPictureInputs> runPictureInputs(const EvalOptions& options, const std::string& runFolder, int test,
                                                  const cv::Mat& reference, std::string& why) {
  const std::optional<RunSettings> settings = readRunSettings(runFolder);
  if (!settings) {
    why = runFolder + "/config_parameters.cfg is missing or incomplete";
    return std::nullopt;
  }
  // Prefix of the run's result and distortion files, named after the reference image:
  // <runFolder>/<body><reference>.
  const std::string stem = runFolder + "/" + options.body + std::to_string(options.reference);
  const std::optional<EyePose> pose = readSolvedPose(stem + "_results.txt", test);
  if (!pose) {
    why = stem + "_results.txt has no result line for test image " + std::to_string(test);
    return std::nullopt;
  }
  PairPictureInputs inputs;
  const std::string testPath = truthImagePath(options, test, pairImageExtension(options, runFolder));
  inputs.test = cv::imread(testPath, cv::IMREAD_COLOR);
  if (inputs.test.empty()) {
    why = testPath + " cannot be read";
    return std::nullopt;
  }
  inputs.reference = reference;
  // Both masks follow the same rule the run used, so the cameras built from them match the run's.
  inputs.referenceMask = runMask(options, *settings, reference, options.reference);
  inputs.testMask = runMask(options, *settings, inputs.test, test);
  // A mask with no pixel equal to 255 has extent 0; this check ends the pair with a reason before
  // the camera builders see it.
  if (inputs.referenceMask.empty() || inputs.testMask.empty() || fieldOfViewExtent(inputs.referenceMask) <= 0 ||
      fieldOfViewExtent(inputs.testMask) <= 0) {
    why = "the field-of-view masks of the pair cannot be read or are empty";
    return std::nullopt;
  }
  inputs.referenceCamera = buildDiscCentredCamera(settings->camera1Fov, settings->lensToCorneaDistance, kPixelSize,
                                                  reference, inputs.referenceMask);
  inputs.testCamera = buildDiscCentredCamera(settings->camera2Fov, settings->lensToCorneaDistance, kPixelSize,
                                             inputs.test, inputs.testMask);
  inputs.pose = *pose;
  // Unlike the pose, the lens line is stored without being checked.
  inputs.lens = readDistortionLine(stem + "_distortion.txt", test);
  try {
    std::vector<cv::Point2d> truth = readPointRows(truthControlPath(options, test), 4);
    std::vector<cv::Point2d> mapped = readPointRows(registeredControlPath(options, runFolder, test), 2);
    // The lists are kept only when their counts agree; otherwise both stay empty, so points are
    // never paired by position across lists of different lengths.
    if (truth.size() == mapped.size()) {
      inputs.truth = std::move(truth);
      inputs.mapped = std::move(mapped);
    }
  } catch (const InputError&) {
    // Drawn without control points.
  }
  return inputs;
}

}  // namespace veldor::tools
