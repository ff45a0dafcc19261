// One realistic pair registered end to end: a small large-overlap pair imaged through optics the eye
// model lacks (lens distortion, retinal bulges, the eye's ray bending), with different looks per visit
// and JPEG images, automatic correspondences, scored by veldor-eval's measure; once with the search
// alone, once with the pose and lens refinement. The bounds are loose: the accuracy suite measures how
// close veldor comes on larger pairs.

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

struct RefinementCase {
  const char* name;
  bool refinement;
  double maxMeanError;  // reference pixels
};

class RealisticRegistrationTest : public ::testing::TestWithParam<RefinementCase> {};

TEST_P(RealisticRegistrationTest, LargeOverlapPairRegistersWithinItsBound) {
  const RefinementCase& run = GetParam();
  const fs::path root = fs::temp_directory_path() / (std::string("veldor_realistic_e2e_") + run.name);
  fs::remove_all(root);
  SynthOptions synth;
  synth.outputFolder = (root / "data").string();
  synth.configImageFolder = synth.outputFolder;
  synth.size = 384;
  synth.seed = 21;
  synth.body = "S01_";
  synth.reference = 1;
  synth.tests = {2};
  synth.poses = {defaultPose(0, synth.seed)};
  synth.posesGiven = {false};
  synth.realistic.enabled = true;
  synth.realistic.pairClass = 'S';
  const SyntheticDataSet data = generateDataSet(synth);
  writeDataSet(data, synth);

  std::ostringstream echo;
  RegistrationApp app(synth.outputFolder + "/veldor_automatic.cfg", echo);
  app.config.swarms = 1;  // a lighter search than the generated configuration's
  app.config.psoGenerations = {60, 60};
  app.config.psoParticles = {150, 150};
  app.config.outputOptions.outputProjectedImage = false;
  app.config.poseRefinement = run.refinement;
  PsoSettings settings;
  settings.seedSource = fixedSeeds({3});
  settings.backend = ScoringBackend::Cpu;
  std::ostringstream progress;
  settings.output = &progress;
  ::testing::internal::CaptureStdout();
  runRegistrationWith(app.config, app.configPath, settings);
  ::testing::internal::GetCapturedStdout();

  EvalOptions evaluation;
  evaluation.runFolder = synth.outputFolder;  // the run folder is found below it
  evaluation.truthFolder = synth.outputFolder;
  evaluation.body = synth.body;
  evaluation.reference = 1;
  evaluation.tests = {2};
  std::ostringstream notes;
  const std::string runFolder = resolveRunFolder(evaluation);
  const std::vector<PairErrors> pairs = evaluateRun(evaluation, runFolder, notes);
  ASSERT_EQ(pairs.size(), 1u);
  ASSERT_TRUE(pairs[0].found) << notes.str();
  EXPECT_EQ(pairs[0].missing, 0);
  std::cout << "realistic 384² pair, overlap " << data.views[0].overlap << ", k1 " << data.optics.k1 << ": "
            << textReport(pairs, runFolder);
  EXPECT_LE(pairs[0].mean, run.maxMeanError) << textReport(pairs, runFolder);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Search, RealisticRegistrationTest,
                         ::testing::Values(RefinementCase{"SearchAlone", false, 6.0},
                                           RefinementCase{"WithRefinement", true, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veldor::tools
