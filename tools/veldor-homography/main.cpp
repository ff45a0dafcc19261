// veldor-homography: registers a fundus pair by a SIFT + RANSAC homography and maps the test control
// points into the reference image, written as veldor writes its registered control points.

#include "eval/control_point_errors.h"
#include "eval/eval_report.h"
#include "tools/common/cli_arguments.h"
#include "tools/common/tool_main.h"
#include "tools/veldor-homography/homography_registration.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <iostream>
#include <sstream>

namespace {

using namespace veldor::tools;

std::string usage() {
  return "usage: veldor-homography --reference IMAGE --test IMAGE --control FILE --out FILE [--scale 0.25]\n"
         "  --control is a control point file (x_ref y_ref x_test y_test per line); the test points are\n"
         "  mapped into the reference image and written to --out as 'x y' lines (nan nan when no\n"
         "  homography was found; the exit status is then 2).\n";
}

// IMREAD_COLOR loads both images as 3-channel BGR, so grey files are expanded; an empty path
// reports the missing option before any decoding is tried.
cv::Mat readImage(const std::string& path, const std::string& option) {
  if (path.empty()) throw veldor::InputError("option --" + option + " IMAGE is required");
  const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
  if (image.empty()) throw veldor::InputError("--" + option + ": " + path + " cannot be read as an image");
  return image;
}

// Returns the test points (third and fourth columns) of a control point file.
std::vector<cv::Point2d> readTestPoints(const std::string& path) {
  // A reference point is followed by a test point, so the test points sit at odd indices and an
  // odd total means some line did not hold four numbers.
  const std::vector<cv::Point2d> columns = readPointRows(path, 2);  // reference and test points alternate
  if (columns.size() % 2 != 0) throw veldor::InputError(path + ": the lines must hold four numbers each");
  std::vector<cv::Point2d> test;
  for (std::size_t i = 1; i < columns.size(); i += 2) test.push_back(columns[i]);
  return test;
}

}  // namespace

int main(int argc, char** argv) {
  return runTool("veldor-homography", usage(), argc, argv, [&] {
    const ParsedArguments parsed = parseArguments(argc, argv, {"reference", "test", "control", "out", "scale"}, {});
    HomographySettings settings;
    settings.scale = parseReal(optionText(parsed, "scale", "0.25"), "--scale");
    // The negated conjunction makes a NaN scale fail too; 1 means features are found at full
    // resolution.
    if (!(settings.scale > 0.0 && settings.scale <= 1.0)) throw veldor::InputError("--scale: must lie in (0, 1]");
    const std::string controlPath = optionText(parsed, "control", "");
    const std::string outPath = optionText(parsed, "out", "");
    if (controlPath.empty()) throw veldor::InputError("option --control FILE is required");
    if (outPath.empty()) throw veldor::InputError("option --out FILE is required");
    // The control file is read before the images, so a malformed file is reported without decoding
    // either image.
    const std::vector<cv::Point2d> testPoints = readTestPoints(controlPath);
    const cv::Mat reference = readImage(optionText(parsed, "reference", ""), "reference");
    const cv::Mat test = readImage(optionText(parsed, "test", ""), "test");

    // Only the registration is timed; reading the inputs and writing the output fall outside the
    // reported seconds.
    const auto start = std::chrono::steady_clock::now();
    const HomographyResult result = registerByHomography(reference, test, settings);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ostringstream lines;
    // Nine significant digits per coordinate.
    lines.precision(9);
    for (const cv::Point2d& p : mapTestPoints(result.homography, testPoints)) lines << p.x << " " << p.y << "\n";
    // The file is written before the failure check, so --out holds one line per control point, NaN
    // coordinates included, even when the exit status is 2.
    writeWholeFile(outPath, lines.str());
    std::cout << "keypoints " << result.referenceKeypoints << " / " << result.testKeypoints << ", matches "
              << result.matches << ", inliers " << result.inliers << ", " << formatNumber(seconds, 3) << " s\n";
    // An empty homography is not thrown as an error; the run finishes its report and returns 2, as
    // the usage text says.
    if (result.homography.empty()) {
      std::cout << "no homography found: " << outPath << " holds nan points\n";
      return 2;
    }
    return 0;
  });
}
