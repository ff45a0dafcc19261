// veldor-fit: fits the eye model directly to a control point file by plain least squares on the pixel
// error (pose and lens coefficient) and writes the test points mapped into the reference image, as
// veldor writes its registered control points, so that veldor-eval scores the fit like a run.

#include "geometry/input_error.h"
#include "io/point_files.h"
#include "imaging/field_of_view.h"
#include "imaging/image_loading.h"
#include "pose/pose_parameters.h"
#include "tools/common/cli_arguments.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-fit/direct_fit.h"

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using namespace veldor::tools;

// The bracketed defaults match the fallbacks passed to optionText in main: fov 45, lens 10, k1 0
// and k2 0.
std::string usage() {
  return "usage: veldor-fit --reference IMAGE --test IMAGE --control FILE --start RESULTS... --out FILE\n"
         "                  [--fov 45] [--lens 10] [--k1 0] [--k2 0] [--widths \"W1 ... W12\"] [--map FILE]\n"
         "  --start names result-line files (veldor's results or true poses; comma separated) whose first\n"
         "  line's pose starts a fit; the best fit maps the test control points into the reference image,\n"
         "  written to --out as 'x y' lines.\n"
         "  --widths gives twelve box widths as a configuration's searchSpaceRange line does; every fit\n"
         "  then stays within half of each about the first start's pose (without it: within ±2, ±10°,\n"
         "  ±3, ±20° of its own start). --map names a point-pair file whose test points are mapped\n"
         "  instead of the control points'. Prints the fit's root mean square error and its pose, so a\n"
         "  fit held by a wall of its box shows.\n";
}

// Returns half of each of the twelve widths of --widths.
std::array<float, veldor::kPoseDimensions> halfWidthsOf(const std::string& text) {
  const std::vector<double> widths = parseRealList(text, veldor::kPoseDimensions, "--widths");
  std::array<float, veldor::kPoseDimensions> half{};
  for (int d = 0; d < veldor::kPoseDimensions; ++d) {
    // The negated comparison also rejects NaN. A width of 4 becomes a half-width of 2, i.e. a box
    // of ±2 about the first start.
    if (!(widths[d] >= 0.0)) throw veldor::InputError("--widths: a width is less than 0 in '" + text + "'");
    half[d] = static_cast<float>(widths[d] / 2.0);
  }
  return half;
}

veldor::CameraModel cameraOf(const std::string& path, float fov, float lens, const std::string& option) {
  // optionText falls back to "", so an empty path means the option was not given.
  if (path.empty()) throw veldor::InputError("option --" + option + " IMAGE is required");
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  if (image.empty()) throw veldor::InputError("--" + option + ": " + path + " cannot be read as an image");
  // Each camera is centred on its own image's default mask, and both use the same field of view
  // and lens value.
  return veldor::buildDiscCentredCamera(fov, lens, veldor::kPixelSize, image, veldor::buildDefaultMask(image), path);
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("veldor-fit", usage(), argc, argv, [&] {
    const ParsedArguments parsed =
        parseArguments(argc, argv, {"reference", "test", "control", "start", "out", "fov", "lens", "k1", "k2", "widths", "map"}, {});
    const float fov = static_cast<float>(parseReal(optionText(parsed, "fov", "45"), "--fov"));
    const float lens = static_cast<float>(parseReal(optionText(parsed, "lens", "10"), "--lens"));
    const veldor::Lens startLens{parseReal(optionText(parsed, "k1", "0"), "--k1"),
                                 parseReal(optionText(parsed, "k2", "0"), "--k2")};
    const std::string widths = optionText(parsed, "widths", "");
    // Without --widths, each fit is boxed about its own start. With it, all fits are boxed about
    // the first start, through the flag passed at the fit below.
    const std::array<float, veldor::kPoseDimensions> halfWidths =
        widths.empty() ? defaultHalfWidths() : halfWidthsOf(widths);
    const std::string outPath = optionText(parsed, "out", "");
    // --out is checked before any file is read, so a missing output fails before the work is done.
    if (outPath.empty()) throw veldor::InputError("option --out FILE is required");
    const veldor::PointPairs pairs = veldor::readPointPairs(optionText(parsed, "control", ""));
    const veldor::CameraModel reference = cameraOf(optionText(parsed, "reference", ""), fov, lens, "reference");
    const veldor::CameraModel test = cameraOf(optionText(parsed, "test", ""), fov, lens, "test");
    std::vector<veldor::EyePose> starts;
    std::stringstream names(optionText(parsed, "start", ""));
    // The names are comma separated: "a.txt,b.txt" gives two starts. An empty item, as in "a,,b",
    // names no file and throws from readResultLinePose.
    for (std::string name; std::getline(names, name, ',');) starts.push_back(readResultLinePose(name));
    // When --start is absent the stream is empty, so no start is read.
    if (starts.empty()) throw veldor::InputError("option --start RESULTS is required");

    const DirectFit fit =
        fitDirectly(pairs.first, pairs.second, reference, test, starts, startLens, halfWidths, !widths.empty());
    const std::string mapPath = optionText(parsed, "map", "");
    const cv::Mat mapped =
        mapTestPixels(fit, mapPath.empty() ? pairs.second : veldor::readPointPairs(mapPath).second, reference, test);
    std::ofstream out(outPath);
    // Nine significant digits, so the float coordinates are written without rounding.
    out.precision(9);
    for (int i = 0; i < mapped.rows; ++i) out << mapped.at<float>(i, 0) << " " << mapped.at<float>(i, 1) << "\n";
    out.close();
    // The stream is closed before its state is checked, so a failure while flushing is reported
    // too.
    if (!out) throw veldor::InputError(outPath + ": cannot be written");
    // The pair count is that of the control file, even when --map supplied the mapped points.
    std::cout << "rms symmetric error " << fit.rmsError << " px over " << pairs.first.rows << " pairs, k1 " << fit.lens.k1
              << " k2 " << fit.lens.k2 << "\n";
    // The values come in groups of three: translation, rotation, radii, eye rotation. One lying on
    // a box wall shows in this print.
    const veldor::PoseParameters p = veldor::poseParameters(fit.pose);
    std::cout << "pose: translation " << p[0] << " " << p[1] << " " << p[2] << ", rotation " << p[3] << " " << p[4]
              << " " << p[5] << " degrees, eye radii " << p[6] << " " << p[7] << " " << p[8] << ", eye rotation "
              << p[9] << " " << p[10] << " " << p[11] << " degrees\n";
    return 0;
  });
}
