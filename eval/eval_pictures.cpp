/*
 * Writes the evaluation's pictures into the plots folder. The success chart comes first, then for
 * each pair a checkerboard and a blend against the reference image. The preferred pictures come
 * from the run's saved pair inputs through drawPairPictures. When those are unusable, the run's
 * projected test image is compared directly with the reference. Progress and skipped pairs are
 * reported on the stream as one comma-separated line.
 */
#include "eval/eval_pictures.h"

#include "eval/eval_plots.h"
#include "eval/registered_view.h"
#include "eval/run_evaluation.h"
#include "geometry/input_error.h"
#include "imaging/overlay_pictures.h"
#include "imaging/pair_pictures.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace veldor::tools {

void writeEvalPictures(const EvalOptions& options, const std::string& runFolder, const std::vector<PairErrors>& pairs,
                       std::ostream& out) {
  std::error_code error;
  // A failure to create the folder is kept in `error` and not thrown. It then surfaces as the
  // imwrite failure of the first picture.
  std::filesystem::create_directories(options.plotsFolder, error);
  auto write = [](const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) throw veldor::InputError(veldor::writeErrorMessage(path));
  };
  const std::string curvePath = options.plotsFolder + "/success_rate.png";
  // The chart is written before anything else, so it exists even when the reference image is
  // missing and no checkerboards can be drawn.
  write(curvePath, successCurvePlot(successCurve(pairs)));
  out << "Pictures in " << options.plotsFolder << ": success_rate.png";
  const std::string referencePath =
      truthImagePath(options, options.reference, pairImageExtension(options, runFolder));
  const cv::Mat reference = cv::imread(referencePath, cv::IMREAD_COLOR);
  if (reference.empty()) {
    out << "\nnote: no checkerboards: the reference image " << referencePath << " cannot be read\n";
    return;
  }
  for (const PairErrors& pair : pairs) {
    std::string why;
    PairPictures pictures;
    // When runPictureInputs cannot supply the inputs, it leaves the reason in `why`, which the
    // note below reports if the fallback also fails.
    if (const std::optional<PairPictureInputs> inputs = runPictureInputs(options, runFolder, pair.test, reference, why)) {
      pictures = drawPairPictures(*inputs);
    } else {
      const std::string projectedPath = projectedImagePath(options, runFolder, pair.test);
      const cv::Mat registered = cv::imread(projectedPath, cv::IMREAD_COLOR);
      if (registered.empty()) {
        out << "\nnote: no pictures for test image " << pair.test << ": " << why << ", and " << projectedPath
            << " is missing (outputProjectedImage 1 writes it)";
        continue;
      }
      // The cell size is an eighth of the reference width, but never under 16 pixels. Example: a
      // 2912-pixel-wide reference gives 364-pixel cells.
      pictures.checkerboard = checkerboard(reference, registered, std::max(16, reference.cols / 8));
      pictures.blend = colourBlend(reference, registered);
    }
    // Example: body "img", reference 0 and test 1 give the stem "img0_1", so the pictures are
    // checkerboard_img0_1.png and blend_img0_1.png.
    const std::string stem = options.body + std::to_string(options.reference) + "_" + std::to_string(pair.test);
    write(options.plotsFolder + "/checkerboard_" + stem + ".png", pictures.checkerboard);
    write(options.plotsFolder + "/blend_" + stem + ".png", pictures.blend);
    out << ", checkerboard_" << stem << ".png, blend_" << stem << ".png";
  }
  // Each skipped-pair note starts with its own newline, so this final newline ends whichever line
  // was written last.
  out << "\n";
}

}  // namespace veldor::tools
