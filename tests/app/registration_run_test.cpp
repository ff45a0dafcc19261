/*
 * Tests the whole registration run from start to finish. The RegistrationRun fixture builds a
 * temporary working folder with generated images, point files and a small configuration. Each test
 * changes some settings or spoils one input, calls run(), and then reads back the files under the
 * output folder and the captured standard output. The helpers lines, leadingIndices and numbers
 * parse those files so that results, all-results and RANSAC lines can be compared by image index
 * and score. SetUp makes the temporary folder the current directory and TearDown restores the old
 * one, so relative paths such as "images" and "Result" resolve inside it. Tests that loop over
 * cases call TearDown, reset config_ and call SetUp again so that each case starts fresh.
 */
#include "app/registration_run.h"

#include "io/result_line.h"
#include "app/result_writers.h"
#include "io/verdict_file.h"
#include "geometry/camera_model.h"
#include "geometry/input_error.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "imaging/image_loading.h"
#include "tests/app/output_files.h"
#include "tests/app/run_inputs.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldor {
namespace {

namespace fs = std::filesystem;

using test::readAll;
using test::vec;

// Reads a text file into its lines with the newlines removed. If the file cannot be opened, the
// first getline fails and the vector stays empty.
std::vector<std::string> lines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Keeps the leading integer of each line, which in the result files is the test image index.
// std::stoi stops at the first non-digit, so "1 [0.1, 0, 0] ..." gives 1. An empty or non-numeric
// line throws.
std::vector<int> leadingIndices(const fs::path& path) {
  std::vector<int> out;
  for (const std::string& line : lines(path)) out.push_back(std::stoi(line));
  return out;
}

// Float values of a result line: index, 12 pose values, score, 0.
std::vector<float> numbers(const std::string& line) {
  // Brackets and commas become spaces so the stream reads plain numbers. For example, "1 [0.1, 0,
  // 0]" becomes 1, 0.1, 0, 0. The score of a full line is therefore element 13: the index, then 12
  // pose values, then the score.
  std::string cleaned;
  for (char c : line) cleaned += (c == '[' || c == ']' || c == ',') ? ' ' : c;
  std::istringstream in(cleaned);
  std::vector<float> out;
  for (float v; in >> v;) out.push_back(v);
  return out;
}

// A working directory with small generated fundus-like images (256 x 256, circular field of view) and
// point-pair files made from a known pose through the eye model; the run works in it.
class RegistrationRun : public ::testing::Test {
 protected:
  // Remembers the current directory and makes a folder named after the running test, so tests
  // never share files. Anything left there by an earlier run is cleared first, and then the folder
  // becomes the working directory.
  void SetUp() override {
    previous_ = fs::current_path();
    root_ = fs::temp_directory_path() /
            ("veldor_run_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "images");
    fs::current_path(root_);
    // The configuration file passed to runRegistrationWith. The tests check that it is copied byte
    // for byte to config_parameters.cfg, including the missing final newline.
    std::ofstream("run.cfg") << "a configuration\nwith two lines and no end";

    // Test images 1 and 2 are registered against image 0, one image per batch. The point pairs
    // come from files with the "pts" prefix, for example images/pts_img0_2.txt.
    config_.imageFolder = "images";
    config_.imageBodyName = "img";
    config_.imageExtension = "png";
    config_.initialTestImage = 1;
    config_.finalTestImage = 2;
    config_.simultaneousTestImages = 1;
    config_.referenceImage = 0;
    config_.externalRegistrPts = true;
    config_.registrationPts = "pts";
    // The output folder lies inside the output base folder. A plain file at images/out therefore
    // blocks it, which one test uses.
    config_.outputBaseName = "images/out";
    config_.outputFolder = "images/out/run";
    config_.camera1FOV = 45.0f;
    config_.camera2FOV = 45.0f;
    config_.initialEyeRadii = vec(12, 12, 12);
    config_.lensToCorneaDistRefImg = 10.0f;
    config_.angleStep = 10.0f;
    // Two swarms of one PSO stage with 10 generations of 30 particles keep the run short, and
    // RANSAC gives each swarm its start pose.
    config_.swarms = 2;
    config_.ransacInitialization = true;
    config_.psoStages = 1;
    config_.psoGenerations[0] = 10;
    config_.psoParticles[0] = 30;
    // Search widths for the twelve pose dimensions. The last six are zero, so only the first six
    // values are searched.
    const float widths[kPoseDimensions] = {0.2f, 0.2f, 0.2f, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int d = 0; d < kPoseDimensions; ++d) config_.searchSpaceRange[0][d] = makeSearchRange(widths[d]);
    config_.objFuncPercentage = 0.9f;
    config_.controlPts = "cp";

    // Fixed seeds make the swarm runs repeatable. Progress lines go to progress_ rather than
    // standard output, so printed_ holds only what the run prints itself.
    settings_.seedSource = fixedSeeds({11, 22, 33});
    settings_.backend = ScoringBackend::Cpu;
    settings_.output = &progress_;

    // Writes the generated images and point files into the images folder and keeps the camera
    // model it returns.
    camera_ = testing::writeRunInputs("images", 4);
  }

  void TearDown() override {
    // The working directory is restored before the folder is removed, so the process is never left
    // inside a deleted directory.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }

  // The pose test image n's point file was made from.
  static EyePose truePose(int n) { return testing::shiftedPose(n); }

  // Runs the registration; printed_ receives what it printed.
  RunSummary run() {
    ::testing::internal::CaptureStdout();
    RunSummary summary;
    // Capture has to be ended on both paths. If the run throws, the output captured so far is
    // stored before rethrowing, so tests that expect an InputError can still check that printed_
    // is empty.
    try {
      summary = runRegistrationWith(config_, "run.cfg", settings_);
    } catch (...) {
      printed_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
    printed_ = ::testing::internal::GetCapturedStdout();
    return summary;
  }

  // Reads config_.outputFolder after run(). The run may rewrite it, either to Result or with a "
  // (2)" suffix.
  fs::path out() const { return fs::path(config_.outputFolder); }

  // previous_ is the directory to return to in TearDown, and root_ is the per-test temporary
  // folder.
  fs::path previous_, root_;
  RunConfig config_;
  PsoSettings settings_;
  std::ostringstream progress_;
  CameraModel camera_;
  std::string printed_;
};

TEST_F(RegistrationRun, WritesTheFileSetAndKeepsTheBestSwarmRun) {
  EXPECT_TRUE(run().complete());
  const std::string printed = printed_;

  EXPECT_EQ(readAll(out() / "config_parameters.cfg"), "a configuration\nwith two lines and no end");
  // All-results and RANSAC files hold one line per swarm run, so with two swarms each index
  // appears twice. The results file keeps one line per image.
  EXPECT_EQ(leadingIndices(out() / "img0_allresults.txt"), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(leadingIndices(out() / "img0_RANSAC_results.txt"), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(leadingIndices(out() / "img0_results.txt"), (std::vector<int>{1, 2}));

  // Each result is the all-results line of the swarm run whose score is lowest (the first on a tie),
  // and lies near the pose the points were made from.
  const auto all = lines(out() / "img0_allresults.txt");
  const auto results = lines(out() / "img0_results.txt");
  for (int k = 0; k < 2; ++k) {
    const float first = numbers(all[2 * k])[13], second = numbers(all[2 * k + 1])[13];
    EXPECT_EQ(results[k], all[2 * k + (second < first ? 1 : 0)]);
    const std::vector<float> solved = numbers(results[k]);
    const EyePose truth = truePose(k + 1);
    for (int i = 0; i < 3; ++i) {
      // Elements 1 to 3 of a result line are the translation and elements 4 to 6 the rotation,
      // compared against the row vectors of the true pose.
      EXPECT_NEAR(solved[1 + i], truth.translation.at<float>(0, i), 0.02) << "image " << k + 1;
      EXPECT_NEAR(solved[4 + i], truth.rotation.at<float>(0, i), 0.1) << "image " << k + 1;
    }
    EXPECT_LT(solved[13], 0.01);
  }

  // Both are registered, on the evidence of all 81 points agreeing with them.
  const std::vector<TestVerdict> verdicts = readVerdictFile((out() / "img0_verdict.txt").string());
  ASSERT_EQ(verdicts.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(verdicts[k].testIndex, k + 1);
    EXPECT_EQ(verdicts[k].verdict, Verdict::Registered);
    EXPECT_EQ(verdicts[k].evidence.correspondences, 81);
    EXPECT_EQ(verdicts[k].evidence.inliers, 81);
    EXPECT_LT(verdicts[k].evidence.medianErrorPx, 0.5);
    EXPECT_FALSE(verdicts[k].evidence.refined);
  }
  // The marker that prefixes errors and warnings must not appear anywhere in the printed output.
  EXPECT_EQ(printed.find("--(!)"), std::string::npos) << printed;

  const std::string time = readAll(out() / "execution_time.txt");
  ASSERT_FALSE(time.empty());
  // execution_time.txt ends in a newline, which is cut off before matching. "12.005\n" must
  // therefore appear as "Execution time: 12.005 seconds" followed by a blank line.
  EXPECT_NE(printed.find("Execution time: " + time.substr(0, time.size() - 1) + " seconds\n\n"), std::string::npos);
  EXPECT_NE(printed.find("Solution image 1:\n\tTranslation: "), std::string::npos);
  EXPECT_NE(printed.find("Solution image 2:\n\tTranslation: "), std::string::npos);
  EXPECT_NE(printed.find("RANSAC:\n\tTranslation: "), std::string::npos);
  // The last progress entry of image 2 names the second swarm's final generation, 10 of 10.
  EXPECT_NE(progress_.str().find("Image 2: Swarm 2/2 - PSO Stage 1/1 - Generation 10/10"), std::string::npos);
}

TEST_F(RegistrationRun, WithoutRansacTheSwarmsSearchFromTheInitialEyeAndTheLowestScoreWins) {
  config_.ransacInitialization = false;
  config_.finalTestImage = 1;
  config_.psoGenerations[0] = 60;
  config_.psoParticles[0] = 80;
  int call = 0;
  // Each call of the seed source returns swarmCount equal seeds of 1000 times the call number.
  // With one image and two swarms, the two calls give 1000 and 2000.
  settings_.seedSource = [&call](int swarmCount) {
    ++call;
    return std::vector<std::uint32_t>(swarmCount, 1000u * call);
  };
  run();
  EXPECT_FALSE(fs::exists(out() / "img0_RANSAC_results.txt"));
  const auto all = lines(out() / "img0_allresults.txt");
  ASSERT_EQ(all.size(), 2u);
  const float first = numbers(all[0])[13], second = numbers(all[1])[13];
  EXPECT_NE(first, second);  // different seeds, different searches
  const std::vector<float> solved = numbers(lines(out() / "img0_results.txt").at(0));
  // The kept result's score is exactly the smaller of the two swarm scores.
  EXPECT_EQ(solved[13], std::min(first, second));
  // Translation across and rotation about the other axis nearly compensate each other in a narrow field
  // of view, so the swarms are judged by the mean distance they reach: far below the start pose's
  // (0.12 for this pose).
  EXPECT_LT(solved[13], 0.002);
}

TEST_F(RegistrationRun, SwapsTheIndexRangeAndOverlapsBatches) {
  // Initial and final indices are given reversed and must be swapped to 1..2.
  config_.initialTestImage = 2;
  config_.finalTestImage = 1;
  config_.simultaneousTestImages = 2;
  config_.swarms = 1;
  run();
  EXPECT_EQ(config_.initialTestImage, 1);
  // With two images per batch, the batches start at 1 and 2. The batch starting at 2 holds images
  // 2 and 3, so image 2 is written twice and image 3 appears even though it lies beyond the final
  // index.
  EXPECT_EQ(leadingIndices(out() / "img0_allresults.txt"), (std::vector<int>{1, 2, 2, 3}));
  EXPECT_EQ(leadingIndices(out() / "img0_results.txt"), (std::vector<int>{1, 2, 2, 3}));
}

// Without a search the solutions are the start poses, judged on their evidence like any result: the
// initial eye agrees with image 1's points within 3 px (its camera moved least), not with image 2's.
TEST_F(RegistrationRun, WithoutStagesTheStartPosesAreJudgedAsResults) {
  // With no PSO stages and no RANSAC nothing is searched, so neither search file is written.
  config_.psoStages = 0;
  config_.ransacInitialization = false;
  const RunSummary summary = run();
  EXPECT_FALSE(fs::exists(out() / "img0_allresults.txt"));
  EXPECT_FALSE(fs::exists(out() / "img0_RANSAC_results.txt"));
  // The start pose has zero translation and rotation, the initial eye radii from SetUp and zero
  // ellipsoid rotation.
  EyePose start = makeEyePose(vec(0, 0, 0), vec(0, 0, 0), vec(12, 12, 12), vec(0, 0, 0), 50000, 50000);
  // Image 1's line is the start pose itself, while image 2 gets the unregistered line because its
  // verdict fails.
  EXPECT_EQ(readAll(out() / "img0_results.txt"), resultLine(start, 1) + unregisteredResultLine(2));
  const std::vector<TestVerdict> verdicts = readVerdictFile((out() / "img0_verdict.txt").string());
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].verdict, Verdict::Registered);
  EXPECT_LT(verdicts[0].evidence.medianErrorPx, kDoubtfulMedianPx);
  EXPECT_EQ(verdicts[1].verdict, Verdict::NotRegistered);
  EXPECT_EQ(verdicts[1].evidence.inliers, 0);
  EXPECT_EQ(summary.unregisteredImages, 1);
}

TEST_F(RegistrationRun, GenericFolderNameWritesToResultAndAddsToIt) {
  // With genericFolderName the output goes to Result whatever outputFolder says. The second run
  // appends to the same results file, which is why index 1 appears twice.
  config_.genericFolderName = true;
  config_.finalTestImage = 1;
  config_.swarms = 1;
  config_.outputOptions.outputImageFloatPts = true;
  // Image 1's point pairs are also provided under the name images/manual_points_1_2.txt for the
  // generic-name run.
  fs::copy_file("images/pts_img0_1.txt", "images/manual_points_1_2.txt");
  run();
  config_.outputFolder = "ignored";
  run();
  EXPECT_EQ(config_.outputFolder, "Result");
  EXPECT_EQ(leadingIndices("Result/img0_results.txt"), (std::vector<int>{1, 1}));
  // The projection files use the generic case names, while the registering file keeps the numbered
  // name, as registeringCaseName does.
  EXPECT_TRUE(fs::exists("Result/Projected_0.txt"));
  EXPECT_TRUE(fs::exists("Result/Projected_2.txt"));
  EXPECT_TRUE(fs::exists("Result/Projected_img0_0_registering_1.txt"));
  EXPECT_TRUE(fs::exists("Result/execution_time.txt"));
  EXPECT_FALSE(fs::exists("images/out"));
}

TEST_F(RegistrationRun, AnOutputFolderThatCannotBeMadeStopsBeforeAnyWork) {
  // A plain file where the output base folder should be means the output folder cannot be made.
  // The error must name that path, and nothing may be printed.
  std::ofstream("images/out") << "a file in the way";
  try {
    run();
    FAIL() << "no error";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("images/out"), std::string::npos);
  }
  EXPECT_EQ(printed_, "");
}

TEST_F(RegistrationRun, AMissingOrDamagedInputOfALaterBatchStopsBeforeAnyWork) {
  // Each case spoils one file that a later batch reads; the run stops before it prints or creates
  // anything, naming the file, what is wrong and who needs it.
  struct Case {
    const char* name;
    std::function<void(RunConfig&)> setUp;
    std::string message;
  };
  const std::string cutShort = "it ends before the PNG end chunk (IEND): the file is cut short";
  // Truncates a file to half its bytes, so a PNG loses its end chunk.
  const auto cut = [](const std::string& path) {
    const std::string bytes = readAll(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  };
  const Case cases[] = {
      {"point file", [](RunConfig&) { fs::remove("images/pts_img0_2.txt"); },
       " --(!) Error reading images/pts_img0_2.txt: the file is missing (the correspondences of test image 2)"},
      {"control point file",
       [](RunConfig& c) {
         c.outputOptions.outputControlPts = 1;
         fs::remove("images/cp_img0_1.txt");
       },
       " --(!) Error reading images/cp_img0_1.txt: the file is missing (the control points of test image 1)"},
      {"malformed point file", [](RunConfig&) { std::ofstream("images/pts_img0_2.txt") << "1 2 3\n"; },
       " --(!) Error reading images/pts_img0_2.txt: line 1 holds 3 numbers, not 4 (x1 y1 x2 y2: one correspondence "
       "per line) (the correspondences of test image 2)"},
      {"cut test image", [&](RunConfig&) { cut("images/img2.png"); },
       " --(!) Error reading images/img2.png: " + cutShort + " (test image 2)"},
      {"cut reference image", [&](RunConfig&) { cut("images/img0.png"); },
       " --(!) Error reading images/img0.png: " + cutShort + " (the reference image)"},
      {"missing mask",
       [](RunConfig& c) {
         c.externalMasks = true;
         c.mask = "mask_";
         const cv::Mat all(testing::kRunImageSize, testing::kRunImageSize, CV_8U, cv::Scalar(255));
         // Masks 0 and 1 are written all white and mask 2 is left missing, so the error names
         // image 2's mask.
         for (int n = 0; n <= 1; ++n) cv::imwrite("images/mask_" + std::to_string(n) + ".png", all);
       },
       " --(!) Error reading images/mask_2.png: the file is missing (the mask of test image 2)"},
      // A batch starting at t reads t .. t + S - 1: with S = 3 the last batch needs images 2 to 4.
      {"image beyond the last test image",
       [](RunConfig& c) {
         c.simultaneousTestImages = 3;
         fs::remove("images/img4.png");
       },
       " --(!) Error reading images/img4.png: the file is missing (test image 4, in the batch of test images 2 to 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads InputError's text exactly, including the part naming who needs the file.
    TearDown();  // a fresh folder and configuration for every case
    config_ = RunConfig();
    SetUp();
    c.setUp(config_);
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(printed_, "");
    // The output base folder must not exist after the failed run.
    EXPECT_FALSE(fs::exists("images/out"));
  }
}

TEST_F(RegistrationRun, AnAngleStepThatCannotFitIsRefusedBeforeAnyImageIsLoaded) {
  // 36001 x 36001 eye-surface samples for the registered images of a 256 x 256 pair.
  config_.angleStep = 0.005f;
  // The projected image is switched on so that the eye surface must be sampled for the registered
  // images.
  config_.outputOptions.outputProjectedImage = true;
  try {
    run();
    FAIL() << "no error";
  } catch (const InputError& error) {
    const std::string message = error.what();
    // 36001 squared is 1296072001, the count in the message. rfind at 0 checks that the message
    // starts with this text.
    EXPECT_EQ(message.rfind("Not enough memory for this run: angleStep 0.005 samples the eye surface at 1296072001 "
                            "points for the registered images",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find("the smallest angleStep that fits is "), std::string::npos) << message;
  }
  EXPECT_EQ(printed_, "");
  EXPECT_FALSE(fs::exists("images/out"));
}

TEST_F(RegistrationRun, RunsStartedInTheSameSecondWriteTwoFolders) {
  config_.finalTestImage = 1;
  config_.swarms = 1;
  // composed is the output folder name both runs start from.
  const std::string composed = config_.outputFolder;
  run();
  const std::string first = config_.outputFolder;
  config_.outputFolder = composed;  // the same time stamp
  config_.referenceImage = 0;
  // A different configuration file lets the test tell apart what each run copied.
  std::ofstream("run.cfg", std::ios::trunc) << "the second configuration";
  run();
  const std::string printed = printed_;
  const std::string second = config_.outputFolder;
  EXPECT_EQ(first, composed);
  // The second run writes to composed + " (2)" and prints a line saying so.
  EXPECT_EQ(second, composed + " (2)");
  EXPECT_NE(printed.find("\tOutput folder " + composed + " exists already; this run writes to " + second + "\n"),
            std::string::npos);
  EXPECT_EQ(readAll(fs::path(first) / "config_parameters.cfg"), "a configuration\nwith two lines and no end");
  EXPECT_EQ(readAll(fs::path(second) / "config_parameters.cfg"), "the second configuration");
  EXPECT_EQ(leadingIndices(fs::path(first) / "img0_results.txt"), (std::vector<int>{1}));
  EXPECT_EQ(leadingIndices(fs::path(second) / "img0_results.txt"), (std::vector<int>{1}));
  EXPECT_TRUE(fs::exists(fs::path(second) / "execution_time.txt"));
}

TEST_F(RegistrationRun, ASearchThatNeverScoresIsNotRegistered) {
  // Two thirds of image 2's test points lie far outside the image and miss the eye, more than the tenth
  // that objFuncPercentage 0.9 may leave out: no pose of the search gets a finite score.
  std::vector<std::string> pairs = lines("images/pts_img0_2.txt");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Lines with i % 3 == 0 are kept. The other lines keep their first point but get 90000, 90000
    // as their second, so of 81 pairs 27 stay and 54 move. A tenth of 81 is 8.1, so only 8 may be
    // left out.
    if (i % 3 != 0) {
      std::istringstream in(pairs[i]);
      float x1, y1;
      in >> x1 >> y1;
      pairs[i] = std::to_string(x1) + " " + std::to_string(y1) + " 90000 90000";
    }
  }
  std::ofstream file("images/pts_img0_2.txt", std::ios::trunc);
  for (const std::string& pair : pairs) file << pair << "\n";
  file.close();
  const RunSummary summary = run();
  EXPECT_EQ(summary.unregisteredImages, 1);
  EXPECT_EQ(summary.failedOutputs, 0);
  // Exit status 2 marks a run with an unregistered image.
  EXPECT_EQ(summary.exitStatus(), 2);
  EXPECT_NE(printed_.find(" --(!) Error: the test image images/img2.png was not registered: the search never scored "
                          "a pose: 54 of its 81 correspondences do not reach the eye model from the test image, more "
                          "than the 8 that objFuncPercentage 0.9 lets the score leave out; its result line holds nan "
                          "and nothing is drawn for it\n"),
            std::string::npos)
      << printed_;
  // Image 1 is registered; image 2's kept line holds nan, its search's own lines stay as they were.
  const auto results = lines(out() / "img0_results.txt");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_LT(numbers(results[0])[13], 0.01);
  // lines() strips newlines, so the kept line is compared against unregisteredResultLine(2)
  // without its final character.
  EXPECT_EQ(results[1], unregisteredResultLine(2).substr(0, unregisteredResultLine(2).size() - 1));
  // The search itself still ran: both swarm runs of both images have RANSAC and all-results lines.
  EXPECT_EQ(lines(out() / "img0_RANSAC_results.txt").size(), 4u);
  EXPECT_EQ(lines(out() / "img0_allresults.txt").size(), 4u);
  // The verdict line counts the 27 untouched pairs.
  EXPECT_EQ(lines(out() / "img0_verdict.txt").at(1).rfind("2 not-registered 27 ", 0), 0u);
  EXPECT_NE(lines(out() / "img0_verdict.txt").at(1).find(" the search never scored a pose: 54 of its 81 "), std::string::npos);
  EXPECT_TRUE(fs::exists(out() / "execution_time.txt"));
}

TEST_F(RegistrationRun, AResultFileThatCannotBeWrittenFailsTheRunAfterEverythingElse) {
  // The shared Result folder of genericFolderName, with a folder where the results file should be.
  config_.genericFolderName = true;
  config_.finalTestImage = 1;
  fs::copy_file("images/pts_img0_1.txt", "images/manual_points_1_2.txt");
  // A directory at the results file's path makes opening it fail. The run still writes all-results
  // and the execution time, and counts one failed output.
  fs::create_directories("Result/img0_results.txt");
  const RunSummary summary = run();
  EXPECT_EQ(summary.failedOutputs, 1);
  EXPECT_EQ(summary.unregisteredImages, 0);
  EXPECT_NE(printed_.find(" --(!) Error writing Result/img0_results.txt\n"), std::string::npos);
  EXPECT_EQ(leadingIndices("Result/img0_allresults.txt"), (std::vector<int>{1, 1}));
  EXPECT_TRUE(fs::exists("Result/execution_time.txt"));
}

// A test image whose correspondences cannot determine a pose gets one line with the reason, a result
// line of nan, its verdict line and nothing drawn; the other test image of the run is registered as usual.
TEST_F(RegistrationRun, TestImagesThatCannotBeRegisteredGetNanAndNoDrawings) {
  struct Case {
    const char* name;
    std::string points;  // image 2's point file
    std::string reason;
    std::string verdictLine;
  };
  const std::vector<std::string> truePairs = lines("images/pts_img0_2.txt");
  std::string repeated;
  // One true pair repeated 100 times counts as one distinct correspondence.
  for (int i = 0; i < 100; ++i) repeated += truePairs[40] + "\n";
  const Case cases[] = {
      {"no correspondences", "\n", "no correspondences (none found or given, or none whose test point reaches the eye "
                                   "model)",
       "2 not-registered 0 0 nan 0 no correspondences"},
      {"two correspondences", truePairs[10] + "\n" + truePairs[70] + "\n",
       "only 2 distinct correspondences; at least 6 are needed to determine the 12 unknowns of the pose and eye (two "
       "equations each)",
       "2 not-registered 2 "},
      {"one pair a hundred times", repeated, "only 1 distinct correspondence; at least 6 are needed",
       "2 not-registered 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    config_ = RunConfig();
    SetUp();
    config_.swarms = 1;
    config_.outputOptions.outputProjectedImage = true;
    config_.outputOptions.outputControlPts = 1;
    config_.outputCheckPictures = true;
    // Both images get control point files copied from their true points, so any control outputs
    // for image 2 could only be missing because it was not registered.
    fs::copy_file("images/pts_img0_1.txt", "images/cp_img0_1.txt");
    fs::copy_file("images/pts_img0_2.txt", "images/cp_img0_2.txt");
    std::ofstream("images/pts_img0_2.txt", std::ios::trunc) << c.points;
    const RunSummary summary = run();
    EXPECT_EQ(summary.unregisteredImages, 1);
    EXPECT_EQ(summary.exitStatus(), 2);
    EXPECT_NE(printed_.find(" --(!) Error: the test image images/img2.png was not registered: " + c.reason),
              std::string::npos)
        << printed_;
    EXPECT_EQ(printed_.find("Solution image 2:"), std::string::npos);
    const auto results = lines(out() / "img0_results.txt");
    ASSERT_EQ(results.size(), 2u);
    // An unregistered line holds the index, four bracketed vectors and two values, all nan.
    EXPECT_EQ(results[1], "2 [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] nan nan");
    const auto verdicts = lines(out() / "img0_verdict.txt");
    ASSERT_EQ(verdicts.size(), 2u);
    // Image 1 is registered with all 81 pairs counted and agreeing.
    EXPECT_EQ(verdicts[0].rfind("1 registered 81 81 ", 0), 0u) << verdicts[0];
    EXPECT_EQ(verdicts[1].rfind(c.verdictLine, 0), 0u) << verdicts[1];
    EXPECT_TRUE(fs::exists(out() / "Projected_img0_1.png"));
    EXPECT_TRUE(fs::exists(out() / "cp_img0_1_test_image_after_registration.txt"));
    EXPECT_FALSE(fs::exists(out() / "Projected_img0_2.png"));
    EXPECT_FALSE(fs::exists(out() / "Projected_img0_0_registering_2.png"));
    EXPECT_FALSE(fs::exists(out() / "cp_img0_2_test_image_after_registration.txt"));
    EXPECT_FALSE(fs::exists(out() / "cp_img0_2_reference_image.txt"));
    for (const char* picture : {"checkerboard", "blend", "checkerboard_thumb", "blend_thumb"}) {
      EXPECT_TRUE(fs::exists(out() / (std::string("img0_1_") + picture + ".jpg"))) << picture;
      EXPECT_FALSE(fs::exists(out() / (std::string("img0_2_") + picture + ".jpg"))) << picture;
    }
  }
}

// A black test photograph has no field of view: it is not registered, with that reason, and the run goes
// on to its other test image; an empty mask file the user gives stays an input error.
TEST_F(RegistrationRun, ABlackTestImageIsNotRegisteredAndTheRunGoesOn) {
  const cv::Mat image = cv::imread("images/img2.png");
  // The test image is overwritten with black pixels of the same size and type.
  cv::imwrite("images/img2.png", cv::Mat::zeros(image.size(), image.type()));
  config_.swarms = 1;
  const RunSummary summary = run();
  EXPECT_EQ(summary.unregisteredImages, 1);
  EXPECT_EQ(summary.exitStatus(), 2);
  EXPECT_NE(printed_.find(" --(!) Error: the test image images/img2.png was not registered: its field of view is "
                          "empty (no pixel above the mask threshold)"),
            std::string::npos)
      << printed_;
  const auto verdicts = lines(out() / "img0_verdict.txt");
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].rfind("1 registered ", 0), 0u) << verdicts[0];
  EXPECT_EQ(verdicts[1].rfind("2 not-registered ", 0), 0u) << verdicts[1];

  // The second half starts from a fresh folder and configuration.
  TearDown();
  config_ = RunConfig();
  SetUp();
  for (int n = 0; n <= 2; ++n) {
    // Masks 0 and 1 are all white and mask 2 is all black. Given by the user, this empty mask is
    // an input error that names image 2.
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(n == 2 ? 0 : 255));
    cv::imwrite("images/mask" + std::to_string(n) + ".png", mask);
  }
  config_.externalMasks = true;
  config_.mask = "mask";
  try {
    run();
    ADD_FAILURE() << "an empty mask file was accepted";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("images/img2.png"), std::string::npos) << error.what();
  }
}

// Eight exact correspondences determine the six values searched, but fewer than nine leave too little
// to check the fit: the result is written as usual, with a warning and a doubtful verdict.
TEST_F(RegistrationRun, AResultOnFewCorrespondencesIsDoubtfulAndWritten) {
  const std::vector<std::string> truePairs = lines("images/pts_img0_2.txt");
  std::ofstream points("images/pts_img0_2.txt", std::ios::trunc);
  // Keeps eight of the 81 true pairs of image 2.
  for (int i : {10, 12, 16, 28, 40, 52, 64, 70}) points << truePairs[i] << "\n";
  points.close();
  config_.outputOptions.outputProjectedImage = true;
  config_.outputCheckPictures = true;
  const RunSummary summary = run();
  EXPECT_EQ(summary.unregisteredImages, 0);
  EXPECT_EQ(summary.doubtfulImages, 1);
  EXPECT_TRUE(fs::exists(out() / "img0_2_checkerboard.jpg")) << "a doubtful result is drawn to be checked";
  // Exit status 3 marks a run with a doubtful result and no unregistered image.
  EXPECT_EQ(summary.exitStatus(), 3);
  EXPECT_NE(printed_.find(" --(!) Warning: the result of the test image images/img2.png is doubtful: only 8 "
                          "correspondences of 8 within 3.00 px of the result; 9 or more make the 12 unknowns of the "
                          "pose and eye a checked fit\n"),
            std::string::npos)
      << printed_;
  EXPECT_TRUE(fs::exists(out() / "Projected_img0_2.png"));
  // A doubtful result is a full line of 15 numbers, not the nan line.
  EXPECT_EQ(numbers(lines(out() / "img0_results.txt").at(1)).size(), 15u);
  EXPECT_EQ(lines(out() / "img0_verdict.txt").at(1).rfind("2 doubtful 8 8 ", 0), 0u);
}

}  // namespace
}  // namespace veldor
