#pragma once
// The pictures' inputs for one pair of a run: the images read with the run's own extension, the masks
// the run used, and its solved eye and control points, from which the pictures are drawn as veldor
// draws them (imaging/pair_pictures).

#include "app/run_files.h"
#include "eval/eval_options.h"
#include "eval/run_settings.h"
#include "geometry/camera_model.h"
#include "imaging/image_loading.h"
#include "imaging/pair_pictures.h"

#include <opencv2/imgcodecs.hpp>

#include <optional>
#include <string>

namespace veldor::tools {

/// Returns the extension of the pair's images: --extension when given, else the run's own
/// (imageExtension in its config_parameters.cfg), else options.extension ("png").
std::string pairImageExtension(const EvalOptions& options, const std::string& runFolder);

/// Returns the path of image `index` of the data set: truth/<body><index>.<extension>.
std::string truthImagePath(const EvalOptions& options, int index, const std::string& extension);

/// Returns the field-of-view mask veldor used for `image` (number `index`) in a run of `settings`:
/// the external mask from the data set folder, or the one it derives from the image. Empty when an
/// external mask cannot be read.
cv::Mat runMask(const EvalOptions& options, const RunSettings& settings, const cv::Mat& image, int index);

/// Returns the inputs of the pictures of test image `test` against the reference image `reference`
/// (BGR): the test image and the field-of-view masks the run used, the cameras, the run's kept result
/// line and, when the run wrote one, its lens coefficient, and the true and registered control points
/// when both files are there and agree in number (else none). std::nullopt, with `why` saying what is
/// missing, when the run's settings, its result line, the test image or a mask cannot be read.
std::optional<PairPictureInputs> runPictureInputs(const EvalOptions& options, const std::string& runFolder, int test,
                                                  const cv::Mat& reference, std::string& why);

}  // namespace veldor::tools
