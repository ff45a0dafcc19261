// veldor-eval: control-point accuracy of a veldor run against ground truth, with pictures.

#include "imaging/overlay_pictures.h"
#include "imaging/pair_pictures.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-eval/accuracy_table.h"
#include "tools/veldor-eval/eval_plots.h"
#include "tools/veldor-eval/registered_view.h"
#include "tools/veldor-eval/run_evaluation.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <iostream>
#include <optional>

namespace {

using namespace veldor;
using namespace veldor::tools;

// Writes the success curve and, per pair, the checkerboard and the blend of the reference and the
// test image registered through the run's solved eye, as veldor draws them with outputCheckPictures (the
// run's Projected_ image when the solved eye cannot be used).
void writePlots(const EvalOptions& options, const std::string& runFolder, const std::vector<PairErrors>& pairs) {
  std::error_code error;
  std::filesystem::create_directories(options.plotsFolder, error);
  auto write = [](const std::string& path, const cv::Mat& image) {
    if (!cv::imwrite(path, image)) throw veldor::InputError(veldor::writeErrorMessage(path));
  };
  const std::string curvePath = options.plotsFolder + "/success_rate.png";
  write(curvePath, successCurvePlot(successCurve(pairs)));
  std::cout << "Pictures in " << options.plotsFolder << ": success_rate.png";
  const std::string referencePath =
      truthImagePath(options, options.reference, pairImageExtension(options, runFolder));
  const cv::Mat reference = cv::imread(referencePath, cv::IMREAD_COLOR);
  if (reference.empty()) {
    std::cout << "\nnote: no checkerboards: the reference image " << referencePath << " cannot be read\n";
    return;
  }
  for (const PairErrors& pair : pairs) {
    std::string why;
    PairPictures pictures;
    if (const std::optional<PairPictureInputs> inputs = runPictureInputs(options, runFolder, pair.test, reference, why)) {
      pictures = drawPairPictures(*inputs);
    } else {
      const std::string projectedPath = projectedImagePath(options, runFolder, pair.test);
      const cv::Mat registered = cv::imread(projectedPath, cv::IMREAD_COLOR);
      if (registered.empty()) {
        std::cout << "\nnote: no pictures for test image " << pair.test << ": " << why << ", and " << projectedPath
                  << " is missing (outputProjectedImage 1 writes it)";
        continue;
      }
      pictures.checkerboard = checkerboard(reference, registered, std::max(16, reference.cols / 8));
      pictures.blend = colourBlend(reference, registered);
    }
    const std::string stem = options.body + std::to_string(options.reference) + "_" + std::to_string(pair.test);
    write(options.plotsFolder + "/checkerboard_" + stem + ".png", pictures.checkerboard);
    write(options.plotsFolder + "/blend_" + stem + ".png", pictures.blend);
    std::cout << ", checkerboard_" << stem << ".png, blend_" << stem << ".png";
  }
  std::cout << "\n";
}

// The suite mode: `veldor-eval --table SUITE.csv [--markdown FILE]` prints (and writes) the table.
int writeSuiteTable(int argc, char** argv) {
  const ParsedArguments parsed = parseArguments(argc, argv, {"table", "markdown"}, {});
  const std::string table = suiteTable(readSuiteCsv(optionText(parsed, "table", "")));
  std::cout << table;
  const std::string markdown = optionText(parsed, "markdown", "");
  if (!markdown.empty()) writeWholeFile(markdown, table);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("veldor-eval", evalUsage(), argc, argv, [&] {
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == "--table") return writeSuiteTable(argc, argv);
    const EvalOptions options = parseEvalOptions(argc, argv);
    const std::string runFolder = resolveRunFolder(options);
    const std::vector<PairErrors> pairs = evaluateRun(options, runFolder, std::cout);
    std::cout << textReport(pairs, runFolder);
    if (!options.csvPath.empty()) {
      writeWholeFile(options.csvPath, pairsCsv(pairs));
      writeWholeFile(successCsvPath(options.csvPath), successCsv(pairs));
      std::cout << "CSV: " << options.csvPath << " and " << successCsvPath(options.csvPath) << "\n";
    }
    if (!options.plotsFolder.empty()) writePlots(options, runFolder, pairs);
    return 0;
  });
}
