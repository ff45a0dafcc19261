// Whole registrations with the optional entries: a fixed random seed repeats a run file for file,
// pose refinement estimates the lens distortion of point pairs seen through a barrel lens, and a known
// lens coefficient lets the search itself work on pinhole points.

#include "io/distortion_file.h"
#include "app/registration_app.h"
#include "app/registration_run.h"
#include "geometry/lens_distortion.h"
#include "io/point_files.h"
#include "synth/data_set_files.h"
#include "synth/synthetic_data_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace veldor {
namespace {

namespace fs = std::filesystem;

constexpr int kSize = 384;
constexpr double kTrueK1 = -0.05;

std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}


// Rewrites a point pair file as the cameras' lenses would have observed it: the reference side through
// the reference camera's, the test side through the test camera's.
void distortPairFile(const fs::path& path, const PairLenses& lens) {
  const PointPairs pairs = readPointPairs(path.string());
  const DistortionFrame frame = distortionFrame(kSize, kSize);
  const cv::Mat first = distortPixels(pairs.first, lens.reference, frame);
  const cv::Mat second = distortPixels(pairs.second, lens.test, frame);
  std::vector<cv::Point2f> a, b;
  for (int i = 0; i < first.rows; ++i) {
    a.emplace_back(first.at<float>(i, 0), first.at<float>(i, 1));
    b.emplace_back(second.at<float>(i, 0), second.at<float>(i, 1));
  }
  ASSERT_TRUE(writePointPairs(a, b, path.string()));
}

class OptionalEntriesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("veldor_refine_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    options_.outputFolder = (root_ / "data").string();
    options_.configImageFolder = options_.outputFolder;
    options_.size = kSize;
    options_.seed = 3;
    options_.tests = {1};
    options_.poses = {{0.3, -0.2, 0.1, 2.0, -3.0, 1.0}};
    tools::writeDataSet(tools::generateDataSet(options_), options_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Registers test image 1 from its point pair file with a light search; returns what was printed.
  std::string run(RegistrationApp& app) {
    app.config.swarms = 2;
    app.config.psoGenerations = {40, 40};
    app.config.psoParticles = {120, 120};
    app.config.outputOptions.outputProjectedImage = false;
    PsoSettings settings;
    settings.backend = ScoringBackend::Cpu;
    std::ostringstream progress;
    settings.output = &progress;
    ::testing::internal::CaptureStdout();
    runRegistrationWith(app.config, app.configPath, settings);
    return ::testing::internal::GetCapturedStdout();
  }

  // The largest distance (reference pixels) of the registered test control points from their truth.
  double worstControlPointError(const fs::path& out) {
    const cv::Mat truth = readPoints2D((out / "control_points_img0_1_reference_image.txt").string());
    const cv::Mat registered =
        readPoints2D((out / "control_points_img0_1_test_image_after_registration.txt").string());
    EXPECT_EQ(truth.rows, 10);
    EXPECT_EQ(registered.rows, truth.rows);
    double worst = 0.0;
    for (int i = 0; i < std::min(truth.rows, registered.rows); ++i) {
      worst = std::max<double>(worst, std::hypot(registered.at<float>(i, 0) - truth.at<float>(i, 0),
                                                 registered.at<float>(i, 1) - truth.at<float>(i, 1)));
    }
    return worst;
  }

  fs::path root_;
  tools::SynthOptions options_;
};

TEST_F(OptionalEntriesRun, AFixedSeedRepeatsTheRunFileForFile) {
  std::string results[2][3];
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::ostringstream echo;
    RegistrationApp app(options_.outputFolder + "/veldor.cfg", echo);
    app.config.hasRandomSeed = true;
    app.config.randomSeed = 7;
    run(app);
    const fs::path out(app.config.outputFolder);
    results[attempt][0] = fileText(out / "img0_results.txt");
    results[attempt][1] = fileText(out / "img0_allresults.txt");
    results[attempt][2] = fileText(out / "img0_RANSAC_results.txt");
    fs::remove_all(out);
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(results[0][k].empty());
    EXPECT_EQ(results[0][k], results[1][k]);
  }
}

TEST_F(OptionalEntriesRun, RefinementEstimatesTheLensOfDistortedPointPairs) {
  distortPairFile(fs::path(options_.outputFolder) / "points_img0_1.txt", Lens{kTrueK1});
  distortPairFile(fs::path(options_.outputFolder) / "control_points_img0_1.txt", Lens{kTrueK1});
  std::ostringstream echo;
  RegistrationApp app(options_.outputFolder + "/veldor.cfg", echo);
  app.config.poseRefinement = true;
  app.config.hasRandomSeed = true;
  app.config.randomSeed = 5;
  const std::string printed = run(app);
  EXPECT_NE(printed.find("Refinement image 1: Swarm 1/2 - median reprojection error"), std::string::npos);
  // The first measure of the lens, at the RANSAC start, already corrects the first swarm run's points.
  const auto measured = printed.find(" measured at the RANSAC start: the search works on the corrected correspondences");
  ASSERT_NE(measured, std::string::npos) << printed;
  const auto lensLine = printed.rfind("Lens k1 ", measured);
  ASSERT_NE(lensLine, std::string::npos);
  EXPECT_NEAR(std::stod(printed.substr(lensLine + 8, measured - lensLine - 8)), kTrueK1, 0.01);
  const auto firstRansacBlock = printed.find("RANSAC:\n");
  ASSERT_NE(firstRansacBlock, std::string::npos);
  EXPECT_LT(measured, firstRansacBlock);

  const fs::path out(app.config.outputFolder);
  std::ifstream distortion(out / "img0_distortion.txt");
  int test = 0;
  double k1 = 0.0;
  ASSERT_TRUE(distortion >> test >> k1);
  EXPECT_EQ(test, 1);
  EXPECT_NEAR(k1, kTrueK1, 0.005);
  EXPECT_LT(worstControlPointError(out), 0.5);

  // The kept k1 is that of the refinement with the lowest error, whichever pass and swarm run it was.
  std::istringstream lines(printed);
  double bestError = 1e30, bestK1 = 0.0;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("median reprojection error ");
    if (line.rfind("Refinement image 1:", 0) != 0 || at == std::string::npos) continue;
    std::istringstream fields(line.substr(at + 26));
    double before = 0.0, after = 0.0, found = 0.0;
    std::string arrow, unit, over, count, correspondences, lens, k1Label;
    fields >> before >> arrow >> after >> unit >> over >> count >> correspondences >> lens >> k1Label >> found;
    if (after < bestError) bestError = after, bestK1 = found;
  }
  ASSERT_LT(bestError, 1e30);
  EXPECT_NEAR(k1, bestK1, 1e-5);
}

TEST_F(OptionalEntriesRun, AKnownLensLetsTheSearchWorkOnPinholePoints) {
  distortPairFile(fs::path(options_.outputFolder) / "points_img0_1.txt", Lens{kTrueK1});
  distortPairFile(fs::path(options_.outputFolder) / "control_points_img0_1.txt", Lens{kTrueK1});
  std::ostringstream echo;
  RegistrationApp app(options_.outputFolder + "/veldor.cfg", echo);
  app.config.hasLensDistortion = true;
  app.config.lensDistortion = static_cast<float>(kTrueK1);
  app.config.hasRandomSeed = true;
  app.config.randomSeed = 5;
  run(app);
  const fs::path out(app.config.outputFolder);
  EXPECT_LT(worstControlPointError(out), 1.5);
  EXPECT_EQ(fileText(out / "img0_distortion.txt"), "1 -0.05 0\n");
  // The correspondences the run used, written as a point-pair file that externalRegistrPts reads back.
  const PointPairs given = readPointPairs((fs::path(options_.outputFolder) / "points_img0_1.txt").string());
  const PointPairs used = readPointPairs((out / "correspondences_img0_1.txt").string());
  ASSERT_EQ(used.first.rows, given.first.rows);
  EXPECT_LT(cv::norm(used.first, given.first, cv::NORM_INF), 0.01);
  EXPECT_LT(cv::norm(used.second, given.second, cv::NORM_INF), 0.01);
}

// A follow-up visit on another device: each camera's lens is estimated with lensPerCamera 1; with
// lensPerCamera auto the run finds that one lens explains the pixels clearly worse and takes a lens per
// camera; without the entry both cameras keep one lens, as before the entry existed.
TEST_F(OptionalEntriesRun, ALensPerCameraRegistersAFollowUpOnAnotherDevice) {
  const PairLenses truth(Lens{-0.07}, Lens{-0.02});
  distortPairFile(fs::path(options_.outputFolder) / "points_img0_1.txt", truth);
  distortPairFile(fs::path(options_.outputFolder) / "control_points_img0_1.txt", truth);
  enum class Entry { None, One, Auto };
  for (const Entry entry : {Entry::One, Entry::Auto, Entry::None}) {
    SCOPED_TRACE(entry == Entry::One ? "lensPerCamera 1" : entry == Entry::Auto ? "lensPerCamera auto" : "no entry");
    std::ostringstream echo;
    RegistrationApp app(options_.outputFolder + "/veldor.cfg", echo);
    app.config.poseRefinement = true;
    app.config.hasRandomSeed = true;
    app.config.randomSeed = 5;
    app.config.hasLensPerCamera = entry != Entry::None;
    app.config.lensPerCamera = entry == Entry::One;
    app.config.chooseLensPerCamera = entry == Entry::Auto;
    const std::string printed = run(app);
    EXPECT_EQ(printed.find("looks through a lens of its own") != std::string::npos, entry == Entry::Auto) << printed;
    const fs::path out(app.config.outputFolder);
    const PairLenses found = readDistortionLine((out / "img0_distortion.txt").string(), 1);
    std::istringstream line(fileText(out / "img0_distortion.txt"));
    std::vector<std::string> columns{std::istream_iterator<std::string>(line), std::istream_iterator<std::string>()};
    if (entry == Entry::None) {
      EXPECT_TRUE(found.shared());
      EXPECT_EQ(columns.size(), 3u) << "test-index k1 k2";
      continue;
    }
    EXPECT_FALSE(found.shared());
    EXPECT_NEAR(found.reference.k1, truth.reference.k1, 0.01);
    EXPECT_NEAR(found.test.k1, truth.test.k1, 0.01);
    EXPECT_LT(worstControlPointError(out), 0.5);
    EXPECT_EQ(columns.size(), 5u) << "test-index k1 k2 test-k1 test-k2";
  }
}

// The optional entries as a user writes them: after the last value, in any order, among other trailing
// words; a file without them runs as before (no refinement, no distortion file).
TEST_F(OptionalEntriesRun, EntriesReadFromTheFileSwitchTheRunAndOtherTrailingWordsAreIgnored) {
  const fs::path folder(options_.outputFolder);
  std::ifstream original(folder / "veldor.cfg");
  std::stringstream text;
  text << original.rdbuf();
  std::ofstream(folder / "with_entries.cfg") << text.str() << "notes: the entries follow\nrandomSeed: 3\n"
                                             << "more words here\nposeRefinement: 1\n";
  std::ostringstream echo;
  RegistrationApp withEntries((folder / "with_entries.cfg").string(), echo);
  EXPECT_NE(echo.str().find("\trandomSeed:\t\t3\n\tposeRefinement:\t\t1 YES\n"), std::string::npos);
  const std::string printed = run(withEntries);
  EXPECT_NE(printed.find("Refinement image 1:"), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(withEntries.config.outputFolder) / "img0_distortion.txt"));

  std::ostringstream plainEcho;
  RegistrationApp without((folder / "veldor.cfg").string(), plainEcho);
  EXPECT_EQ(plainEcho.str().find("poseRefinement"), std::string::npos);
  const std::string plainPrinted = run(without);
  EXPECT_EQ(plainPrinted.find("Refinement"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(without.config.outputFolder) / "img0_distortion.txt"));
}

}  // namespace
}  // namespace veldor
