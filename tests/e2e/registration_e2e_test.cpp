// Whole registrations of generated fundus pairs with exact truth: the configuration file is read as
// the program reads it, the run writes its files, and the registered control points are compared
// with their true places in the reference image.

#include "app/registration_app.h"
#include "app/registration_run.h"
#include "io/point_files.h"
#include "synth/data_set_files.h"
#include "synth/synthetic_data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veldor {
namespace {

namespace fs = std::filesystem;


class GeneratedPair : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("veldor_e2e_" + std::to_string(GetParam()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::current_path(root_);
    options_.outputFolder = "data";
    options_.configImageFolder = "data";
    options_.size = 384;
    options_.tests = {1};
    options_.poses = {{0.2, -0.1, 0.1, 1.5, -1.0, 0.5}};
    tools::writeDataSet(tools::generateDataSet(options_), options_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  fs::path previous_, root_;
  tools::SynthOptions options_;
};

TEST_P(GeneratedPair, RegisteredControlPointsLandOnTheirTruePlaces) {
  const bool automatic = GetParam();
  std::ostringstream echo;
  RegistrationApp app(automatic ? "data/veldor_automatic.cfg" : "data/veldor.cfg", echo);
  // A lighter search than the generated configuration's, enough for one small pair.
  app.config.swarms = 1;
  app.config.psoGenerations = {40, 40};
  app.config.psoParticles = {120, 120};
  app.config.outputOptions.outputProjectedImage = false;
  PsoSettings settings;
  settings.seedSource = fixedSeeds({7});
  settings.backend = ScoringBackend::Cpu;
  std::ostringstream progress;
  settings.output = &progress;

  ::testing::internal::CaptureStdout();
  runRegistrationWith(app.config, app.configPath, settings);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Solution image 1:"), std::string::npos);

  const fs::path out(app.config.outputFolder);
  for (const char* name : {"config_parameters.cfg", "img0_results.txt", "img0_allresults.txt",
                           "img0_RANSAC_results.txt", "execution_time.txt"}) {
    EXPECT_TRUE(fs::exists(out / name)) << name;
  }
  const cv::Mat truth = readPoints2D((out / "control_points_img0_1_reference_image.txt").string());
  const cv::Mat registered = readPoints2D((out / "control_points_img0_1_test_image_after_registration.txt").string());
  ASSERT_EQ(truth.rows, 10);
  ASSERT_EQ(registered.rows, truth.rows);
  double worst = 0.0;
  for (int i = 0; i < truth.rows; ++i) {
    worst = std::max<double>(worst, std::hypot(registered.at<float>(i, 0) - truth.at<float>(i, 0),
                                       registered.at<float>(i, 1) - truth.at<float>(i, 1)));
  }
  // Matched points carry the detectors' localisation error; the true pairs only the rounding of the files.
  EXPECT_LT(worst, automatic ? 5.0 : 1.5) << "largest control point error in pixels";
}

INSTANTIATE_TEST_SUITE_P(Correspondences, GeneratedPair, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Automatic" : "PointPairFile"; });

}  // namespace
}  // namespace veldor
