// veldor-eval's pictures on photographs: the images are read with the run's own extension (.jpg here),
// and the test image is drawn in the reference frame densely through the run's solved eye and its
// lens distortion, as veldor draws it.

#include "io/distortion_file.h"
#include "eval/control_point_errors.h"
#include "eval/registered_view.h"
#include "eval/run_evaluation.h"
#include "imaging/overlay_pictures.h"
#include "imaging/pair_pictures.h"
#include "synth/data_set_files.h"
#include "synth/realistic_data_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veldor::tools {
namespace {

namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A plain synthetic pair whose images were saved as JPEG, and a run folder holding what veldor writes
// for it: the copied configuration (imageExtension jpg) and the result line of the true pose.
class JpegRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: CTest runs the tests of this fixture side by side.
    root_ = fs::temp_directory_path() /
            ("veldor_eval_jpeg_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    synth_.outputFolder = (root_ / "data").string();
    synth_.configImageFolder = synth_.outputFolder;
    synth_.size = 256;
    synth_.tests = {1};
    synth_.poses = {{0.2, -0.1, 0.1, 2.0, -2.5, 1.0}};
    data_ = generateDataSet(synth_);
    writeDataSet(data_, synth_);
    for (int index : {0, 1}) {
      const std::string stem = synth_.outputFolder + "/img" + std::to_string(index);
      cv::imwrite(stem + ".jpg", cv::imread(stem + ".png"), {cv::IMWRITE_JPEG_QUALITY, 90});
      fs::remove(stem + ".png");
    }
    run_ = (root_ / "data" / "runs" / "run").string();
    fs::create_directories(run_);
    std::string config = veldorConfigText(synth_, true);
    config.replace(config.find("imageExtension: png"), 19, "imageExtension: jpg");
    writeFile(run_ + "/config_parameters.cfg", config);
    writeFile(run_ + "/img0_results.txt", truePoseLine(data_.views[0]) + "\n");
    options_.runFolder = run_;
    options_.truthFolder = synth_.outputFolder;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mean absolute green difference between the reference and `registered` where it has pixels,
  // and the fraction of the reference field of view it covers.
  std::pair<double, double> agreement(const cv::Mat& registered) const {
    std::vector<cv::Mat> a, b;
    cv::split(reference(), a);
    cv::split(registered, b);
    cv::Mat covered = (b[1] > 0) & (data_.mask == 255);
    cv::erode(covered, covered, cv::Mat(), cv::Point(-1, -1), 3);
    cv::Mat difference;
    cv::absdiff(a[1], b[1], difference);
    return {cv::mean(difference, covered)[0],
            static_cast<double>(cv::countNonZero(covered)) / cv::countNonZero(data_.mask == 255)};
  }
  cv::Mat reference() const { return cv::imread(truthImagePath(options_, 0, "jpg"), cv::IMREAD_COLOR); }
  // The test image `test` drawn in the reference frame from the run's files; empty, with `why`, when
  // they do not allow it.
  cv::Mat registered(int test, std::string& why) const {
    const std::optional<PairPictureInputs> inputs = runPictureInputs(options_, run_, test, reference(), why);
    if (!inputs) return {};
    const SampledEyeMapping mapping(inputs->reference.size(), inputs->referenceCamera, inputs->testCamera,
                                    inputs->pose, inputs->lens, kPictureMappingStep);
    return registerTestImage(inputs->test, inputs->testMask, inputs->referenceMask, mapping).image;
  }

  fs::path root_;
  std::string run_;
  SynthOptions synth_;
  SyntheticDataSet data_;
  EvalOptions options_;
};

TEST_F(JpegRun, ReadsTheRunsExtensionAndDrawsADenseCheckerboard) {
  EXPECT_EQ(pairImageExtension(options_, run_), "jpg");
  EvalOptions given = options_;
  given.extension = "tif";
  given.extensionGiven = true;
  EXPECT_EQ(pairImageExtension(given, run_), "tif") << "--extension wins over the run's";
  EXPECT_EQ(pairImageExtension(options_, (root_ / "nowhere").string()), "png");

  std::string why;
  const cv::Mat drawn = registered(1, why);
  ASSERT_FALSE(drawn.empty()) << why;
  const auto [difference, coverage] = agreement(drawn);
  EXPECT_LT(difference, 6.0) << "the true pose lays the test image onto the reference";
  EXPECT_GT(coverage, 0.8) << "every reference pixel the test camera sees is drawn: no holes";

  const cv::Mat board = checkerboard(reference(), drawn, 32);
  EXPECT_GT(cv::norm(board, reference(), cv::NORM_L1), 0.0) << "the board shows the registered image";

  // A wrong solved pose shows as disagreement.
  EyePose wrong = data_.views[0].pose;
  wrong.translation = cv::Mat(wrong.translation + (cv::Mat_<float>(1, 3) << 0.4f, 0.0f, 0.0f));
  SyntheticView moved = data_.views[0];
  moved.pose = wrong;
  writeFile(run_ + "/img0_results.txt", truePoseLine(moved) + "\n");
  EXPECT_GT(agreement(registered(1, why)).first, 2.0 * difference);
}

TEST_F(JpegRun, TakesTheControlPointsWhenTheRunMappedThem) {
  std::string why;
  std::optional<PairPictureInputs> inputs = runPictureInputs(options_, run_, 1, reference(), why);
  ASSERT_TRUE(inputs.has_value()) << why;
  EXPECT_TRUE(inputs->truth.empty()) << "the run mapped no control points";
  const std::vector<cv::Point2d> truth = readPointRows(truthControlPath(options_, 1), 4);
  ASSERT_FALSE(truth.empty());
  std::ofstream mapped(registeredControlPath(options_, run_, 1));
  for (const cv::Point2d& point : truth) mapped << point.x + 1.0 << " " << point.y << "\n";
  mapped.close();
  inputs = runPictureInputs(options_, run_, 1, reference(), why);
  ASSERT_TRUE(inputs.has_value()) << why;
  ASSERT_EQ(inputs->truth.size(), truth.size());
  ASSERT_EQ(inputs->mapped.size(), truth.size());
  EXPECT_DOUBLE_EQ(inputs->mapped[0].x, truth[0].x + 1.0);
}

TEST_F(JpegRun, NamesWhatIsMissingInsteadOfDrawing) {
  std::string why;
  EXPECT_TRUE(registered(2, why).empty());
  EXPECT_NE(why.find("no result line for test image 2"), std::string::npos) << why;
  fs::remove(run_ + "/config_parameters.cfg");
  EXPECT_TRUE(registered(1, why).empty());
  EXPECT_NE(why.find("config_parameters.cfg"), std::string::npos) << why;
}

TEST(SolvedEyeMappingTest, FollowsTheLensDistortionOfTheRun) {
  // True pairs through a lens of k1 = -0.05, k2 = 0.02 and otherwise veldor's own model, from the
  // synthetic optics; the mapping with that lens must find them, without it miss them.
  // Also about a principal point off the image centre, where the disc is shifted.
  for (const cv::Point2d shift : {cv::Point2d(0.0, 0.0), cv::Point2d(9.0, -6.0)}) {
  SCOPED_TRACE(shift);
  SynthOptions options;
  options.size = 256;
  const cv::Mat mask = circularFieldOfViewMask(options.size);
  CameraModel camera = synthCamera(options, mask);
  camera.principalShift = shift;
  const EyePose reference = synthPose({0, 0, 0, 0, 0, 0}, options.eye);
  const EyePose test = synthPose({0.3, -0.2, 0.1, 3.0, -2.0, 1.0}, options.eye);
  TrueOptics optics;
  optics.k1 = -0.05;
  optics.k2 = 0.02;
  cv::Mat grid(0, 2, CV_32F);
  for (int y = 28; y < 256; y += 25)
    for (int x = 28; x < 256; x += 25)
      if (std::hypot(x - 128, y - 128) < 110) grid.push_back(cv::Mat((cv::Mat_<float>(1, 2) << x, y)));
  const TruePairs pairs = opticalCorrespondences(grid, posedCamera(camera, reference), posedCamera(camera, test, true),
                                                 eyeQuadric(reference), optics, 120.0);
  ASSERT_GT(pairs.reference.rows, 30);
  double withLens = 0.0, without = 0.0;
  const auto [mapX, mapY] = referenceToTestMaps(mask, camera, camera, test, Lens{optics.k1, optics.k2});
  const auto [plainX, plainY] = referenceToTestMaps(mask, camera, camera, test, Lens{});
  for (int i = 0; i < pairs.reference.rows; ++i) {
    const int x = static_cast<int>(pairs.reference.at<float>(i, 0)), y = static_cast<int>(pairs.reference.at<float>(i, 1));
    const cv::Point2f truth(pairs.test.at<float>(i, 0), pairs.test.at<float>(i, 1));
    withLens = std::max(withLens, cv::norm(cv::Point2f(mapX.at<float>(y, x), mapY.at<float>(y, x)) - truth));
    without = std::max(without, cv::norm(cv::Point2f(plainX.at<float>(y, x), plainY.at<float>(y, x)) - truth));
  }
  EXPECT_LT(withLens, 0.02);
  EXPECT_GT(without, 1.0);
  }
}

TEST(RunSettingsTest, ReadsResultLinesAndDistortionLinesByTestIndex) {
  const fs::path folder = fs::temp_directory_path() / "veldor_run_settings";
  fs::create_directories(folder);
  writeFile((folder / "r.txt").string(),
            "1 [0.1, 0.2, 0.3] [1, 2, 3] [12, 11, 13] [0, 5, 0] 0.01 0\n"
            "2 [0.5, 0.2, 0.3] [1, 2, 3] [12, 11, 13] [0, 5, 0] 0.02 0\n"
            "2 [0.7, broken\n");
  const std::optional<EyePose> pose = readSolvedPose((folder / "r.txt").string(), 2);
  ASSERT_TRUE(pose.has_value());
  EXPECT_FLOAT_EQ(pose->translation.at<float>(0), 0.5f);
  EXPECT_FLOAT_EQ(pose->radii.at<float>(2), 13.0f);
  EXPECT_FLOAT_EQ(pose->ellipsoidRotation.at<float>(1), 5.0f);
  EXPECT_FALSE(readSolvedPose((folder / "r.txt").string(), 3).has_value());
  EXPECT_FALSE(readSolvedPose((folder / "absent.txt").string(), 1).has_value());
  // Distortion files of one coefficient (older runs) and of two.
  writeFile((folder / "d.txt").string(), "1 -0.041\n2 -0.052\n");
  EXPECT_EQ(readDistortionLine((folder / "d.txt").string(), 2), (Lens{-0.052, 0.0}));
  EXPECT_EQ(readDistortionLine((folder / "d.txt").string(), 5), Lens{});
  EXPECT_EQ(readDistortionLine((folder / "absent.txt").string(), 1), Lens{});
  writeFile((folder / "d2.txt").string(), "1 -0.041 0.01\n2 -0.052 0.031\n2 -0.06\n");
  EXPECT_EQ(readDistortionLine((folder / "d2.txt").string(), 1), (Lens{-0.041, 0.01}));
  EXPECT_EQ(readDistortionLine((folder / "d2.txt").string(), 2), (Lens{-0.06, 0.0}));  // the last line counts
  fs::remove_all(folder);
}

}  // namespace
}  // namespace veldor::tools
