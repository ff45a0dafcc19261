// Whole registrations of a generated pair, scored by veldor-eval's own measure: the mean control-point
// error in reference pixels, with the true point pairs, with automatic correspondences, and with the
// objective scored through the emulated GPU.

#include "app/registration_app.h"
#include "app/registration_run.h"
#include "eval/eval_report.h"
#include "eval/run_evaluation.h"
#include "synth/data_set_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace veldor::tools {
namespace {

namespace fs = std::filesystem;

struct RunCase {
  const char* name;
  bool automatic;
  ScoringBackend backend;
  double maxMeanError;  // reference pixels
};

class ScoredRegistration : public ::testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / (std::string("veldor_eval_run_") + GetParam().name);
    fs::remove_all(root_);
    options_.outputFolder = (root_ / "data").string();
    options_.configImageFolder = options_.outputFolder;
    options_.size = 320;
    options_.seed = 5;
    options_.tests = {1};
    options_.poses = {{-0.25, 0.15, 0.1, -2.0, 1.5, -1.0}};
    writeDataSet(generateDataSet(options_), options_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  SynthOptions options_;
};

TEST_P(ScoredRegistration, MeanControlPointErrorStaysWithinItsBound) {
  const RunCase& run = GetParam();
  std::ostringstream echo;
  RegistrationApp app(options_.outputFolder + (run.automatic ? "/veldor_automatic.cfg" : "/veldor.cfg"), echo);
  app.config.swarms = 1;  // a lighter search than the generated configuration's
  app.config.psoGenerations = {50, 50};
  app.config.psoParticles = {120, 120};
  app.config.outputOptions.outputProjectedImage = false;
  PsoSettings settings;
  settings.seedSource = fixedSeeds({11});
  settings.backend = run.backend;
  std::ostringstream progress;
  settings.output = &progress;
  ::testing::internal::CaptureStdout();
  runRegistrationWith(app.config, app.configPath, settings);
  ::testing::internal::GetCapturedStdout();

  EvalOptions evaluation;
  evaluation.runFolder = (root_ / "data").string();  // the run folder is found below it
  evaluation.truthFolder = options_.outputFolder;
  std::ostringstream notes;
  const std::vector<PairErrors> pairs = evaluateRun(evaluation, resolveRunFolder(evaluation), notes);
  ASSERT_EQ(pairs.size(), 1u);
  ASSERT_TRUE(pairs[0].found) << notes.str();
  EXPECT_EQ(pairs[0].points, kControlPointCount);
  EXPECT_EQ(pairs[0].missing, 0);
  EXPECT_LE(pairs[0].mean, run.maxMeanError) << textReport(pairs, evaluation.runFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ScoredRegistration,
    ::testing::Values(RunCase{"PointPairs", false, ScoringBackend::Cpu, 1.0},
                      RunCase{"Automatic", true, ScoringBackend::Cpu, 3.0},
                      RunCase{"EmulatedDevice", false, ScoringBackend::EmulatedDevice, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldor::tools
