// veldor-fit's direct least-squares fit: on a realistic pair whose control points went through the
// true optics, the fit from the true pose maps the test control points onto the reference ones, and the
// result-line reader takes the twelve pose values of veldor's files.

#include "geometry/input_error.h"
#include "io/point_files.h"
#include "imaging/field_of_view.h"
#include "imaging/image_loading.h"
#include "pose/pose_parameters.h"
#include "synth/data_set_files.h"
#include "tools/veldor-fit/direct_fit.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>

namespace veldor::tools {
namespace {

namespace fs = std::filesystem;

TEST(DirectFit, ReadsThePoseOfAResultLineAndNamesABadFile) {
  const fs::path path = fs::temp_directory_path() / "veldor_direct_fit_line.txt";
  std::ofstream(path) << "3 [0.1, -0.2, 1e-07] [2, -3, 1] [12, 11.5, 12.25] [0, 4, -5] 0.0123457 0\n";
  const PoseParameters p = poseParameters(readResultLinePose(path.string()));
  const PoseParameters expected{0.1f, -0.2f, 1e-07f, 2, -3, 1, 12, 11.5f, 12.25f, 0, 4, -5};
  EXPECT_EQ(p, expected);
  std::ofstream(path) << "3 [0.1, -0.2] 0\n";
  EXPECT_THROW(readResultLinePose(path.string()), InputError);
  fs::remove(path);
  EXPECT_THROW(readResultLinePose(path.string()), InputError);
}

TEST(DirectFit, FitsTheControlPointsOfARealisticPair) {
  SynthOptions options;
  options.outputFolder = (fs::temp_directory_path() / "veldor_direct_fit").string();
  options.configImageFolder = "data";
  options.size = 512;
  options.seed = 4;
  options.tests = {1};
  options.poses = {defaultPose(0, 4)};
  options.posesGiven = {false};
  options.realistic.enabled = true;
  options.realistic.pairClass = 'S';
  fs::remove_all(options.outputFolder);
  writeDataSet(generateDataSet(options), options);
  const fs::path folder(options.outputFolder);

  auto cameraOf = [](const fs::path& image) {
    const cv::Mat pixels = cv::imread(image.string(), cv::IMREAD_COLOR);
    return buildDiscCentredCamera(45.0f, 10.0f, kPixelSize, pixels, buildDefaultMask(pixels));
  };
  const CameraModel reference = cameraOf(folder / "img0.jpg"), test = cameraOf(folder / "img1.jpg");
  const PointPairs pairs = readPointPairs((folder / "control_points_img0_1.txt").string());
  double trueK1 = 0.0, trueK2 = 0.0;
  int index = 0;
  std::ifstream(folder / "img0_true_distortion.txt") >> index >> trueK1 >> trueK2;
  const DirectFit fit =
      fitDirectly(pairs.first, pairs.second, reference, test, {readResultLinePose((folder / "img0_true_poses.txt").string())}, Lens{});
  const cv::Mat mapped = mapTestPixels(fit, pairs.second, reference, test);
  // Ten points fit the model's twelve parameters and k1 nearly exactly in their own neighbourhood.
  EXPECT_LT(fit.rmsError, 0.2);
  for (int i = 0; i < mapped.rows; ++i) {
    EXPECT_NEAR(mapped.at<float>(i, 0), pairs.first.at<float>(i, 0), 0.5) << i;
    EXPECT_NEAR(mapped.at<float>(i, 1), pairs.first.at<float>(i, 1), 0.5) << i;
  }
  EXPECT_NEAR(fit.lens.k1, trueK1, 0.02);

  // With the box about the first start, a later start (here the true pose) begins on that box's wall
  // and no fit leaves it, though the true pose fits better.
  const EyePose truth = readResultLinePose((folder / "img0_true_poses.txt").string());
  PoseParameters turned = poseParameters(truth);
  turned[9] += 10.0f;
  std::array<float, kPoseDimensions> half = defaultHalfWidths();
  half[9] = half[10] = half[11] = 2.0f;
  const DirectFit boxed = fitDirectly(pairs.first, pairs.second, reference, test,
                                      {poseFromParameters(turned, 0.0, 0.0f), truth}, Lens{}, half, true);
  EXPECT_GE(poseParameters(boxed.pose)[9], turned[9] - 2.0f - 1e-4f);
  EXPECT_LE(poseParameters(boxed.pose)[9], turned[9] + 2.0f + 1e-4f);
  EXPECT_GT(boxed.rmsError, fit.rmsError);
  fs::remove_all(options.outputFolder);
}

}  // namespace
}  // namespace veldor::tools
