// veldor-batch with the real veldor on small generated pairs: a grouped task in which one test image
// is not an image (only that pair is refused, named by the user's file; its neighbours register), a
// pair of a fundus image against noise, which must never count as registered, and a data set's lens
// calibrated and used.

#include "io/lens_file.h"
#include "tests/tools/veldor-batch/batch_fixture.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"

#include <gtest/gtest.h>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder named after the test. It generates img0 with test images img1 and
// img2 plus their control-point files under set/, and writes a quick-search template. run executes
// a command in that folder and collects its output into output_, which every failure message
// prints.
class RealVeldorBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // "--tests 1..2" yields set/img1.png and set/img2.png against set/img0.png, as the manifests
    // below use. An ASSERT failure in SetUp skips the test body.
    ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "set", "--size", "256", "--seed", "3", "--tests", "1..2"}), 0)
        << output_;
    writeFile(root_ + "/template.cfg", testing::quickSearchConfigurationText());
  }

  int run(const std::vector<std::string>& argv) { return runIn(root_, argv, output_); }

  // Reads a pair's row from the "plan" folder; a missing row fails the test but still returns the
  // default row.
  PairRow row(const std::string& id) {
    PairRow read;
    EXPECT_TRUE(readPairRow(root_ + "/plan", id, read)) << id;
    return read;
  }

  std::string root_, output_;
};

TEST_F(RealVeldorBatch, ABadImageInAGroupedTaskIsRefusedAloneAndNamedByItsFile) {
  // A .png name holding text, so only its content is wrong.
  writeFile(root_ + "/set/broken.png", "not an image\n");
  writeFile(root_ + "/pairs.csv", "pair_id,reference_image,test_image,control_points\n"
                                  "good1,set/img0.png,set/img1.png,set/control_points_img0_1.txt\n"
                                  "broken,set/img0.png,set/broken.png,set/control_points_img0_1.txt\n"
                                  "good2,set/img0.png,set/img2.png,set/control_points_img0_2.txt\n");
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest",
                 "pairs.csv"}),
            0)
      << output_;
  // All three pairs land in one task, so the bad image shares a veldor run with good ones.
  EXPECT_NE(output_.find("in 1 task(s)"), std::string::npos) << output_;
  // The run is expected to end with 2, not 0, when one pair is refused.
  EXPECT_EQ(run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan", "--veldor", VELDOR_PROGRAM}), 2) << output_;
  const PairRow broken = row("broken");
  EXPECT_EQ(broken.status, "bad-input");
  // The reason must name the user's own path under set/, not a file inside the plan.
  EXPECT_NE(broken.reason.find(root_ + "/set/broken.png"), std::string::npos) << broken.reason;
  for (const char* id : {"good1", "good2"}) {
    const PairRow good = row(id);
    EXPECT_EQ(good.status, "ok") << id << ": " << good.reason;
    EXPECT_LT(good.errors.mean, 3.0) << id;
    EXPECT_TRUE(fs::exists(root_ + "/plan/pairs/" + id + "/checkerboard_thumb.jpg")) << id;
  }
}

TEST_F(RealVeldorBatch, AFundusImageAgainstNoiseIsNeverCountedAsRegistered) {
  // A second set whose test image is noise, with control points that the noise cannot match.
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "failed", "--size", "256", "--seed", "3", "--failed-test", "noise"}), 0)
      << output_;
  writeFile(root_ + "/pairs.csv", "pair_id,reference_image,test_image,control_points\n"
                                  "noise,failed/img0.png,failed/img1.png,failed/control_points_img0_1.txt\n");
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest",
                 "pairs.csv"}),
            0)
      << output_;
  // The exact exit code is not fixed, only that it is not 0.
  const int status = run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan", "--veldor", VELDOR_PROGRAM});
  const PairRow noise = row("noise");
  EXPECT_NE(noise.status, "ok") << noise.reason;
  EXPECT_NE(status, 0) << output_;
  // Without a verdict file, the final status is not checked.
  if (noise.verdict.empty())
    GTEST_SKIP() << "this veldor writes no verdict file (the pair is " << noise.status << ": " << noise.reason << ")";
  EXPECT_TRUE(noise.status == "not-registered" || noise.status == "doubtful") << noise.status << ": " << noise.reason;
  // report is expected to end with a non-zero code while a pair is not registered.
  EXPECT_NE(run({VELDOR_BATCH_PROGRAM, "report", "--plan", "plan"}), 0) << output_;
}

// A data set's lens: its pairs of one camera registered each with its own lens, the lens calibrated
// jointly over them (the pair against noise, which has no usable result, left out and named), and every
// pair registered again with the calibrated lens.
TEST_F(RealVeldorBatch, CalibratesTheLensOfADataSetAndRegistersItsPairsWithIt) {
  // Three pairs of camera class S, with a synthetic distortion of -0.08 and 0.03 that calibration
  // must recover.
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "camera", "--size", "512", "--seed", "5", "--tests", "1..3", "--class",
                 "S", "--distortion", "-0.08,0.03"}),
            0)
      << output_;
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "failed", "--size", "512", "--seed", "3", "--failed-test", "noise"}), 0)
      << output_;
  // The search is enlarged from 20 generations and 30 particles to 60 and 100.
  std::string text = testing::configurationText(1, true) + "poseRefinement: 1\nlensCoefficients: 2\n";
  const std::string search = "psoGenerations1: 20\npsoParticles1: 30\n";
  text.replace(text.find(search), search.size(), "psoGenerations1: 60\npsoParticles1: 100\n");
  writeFile(root_ + "/template.cfg", text);
  std::string manifest = "pair_id,reference_image,test_image,control_points\n";
  for (const char* k : {"1", "2", "3"})
    manifest += std::string("s") + k + ",camera/img0.jpg,camera/img" + k + ".jpg,camera/control_points_img0_" + k + ".txt\n";
  manifest += "noise,failed/img0.png,failed/img1.png,failed/control_points_img0_1.txt\n";
  writeFile(root_ + "/pairs.csv", manifest);
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}),
            0)
      << output_;
  // Any exit code but 1 is accepted, since the noise pair may make the run report a failure.
  EXPECT_NE(run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan", "--veldor", VELDOR_PROGRAM}), 1) << output_;

  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "calibrate", "--plan", "plan"}), 0) << output_;
  // Calibration writes plan/lens.txt, with one lens per camera; every pair here is of the default
  // camera.
  const std::vector<LensCalibration> lenses = readLensFile(root_ + "/plan/lens.txt");
  ASSERT_EQ(lenses.size(), 1u) << output_;
  const LensCalibration& lens = lenses.front();
  EXPECT_EQ(lens.camera, "default");
  // The tolerances around the synthetic -0.08 and 0.03 are 0.01 and 0.02.
  EXPECT_NEAR(lens.lens.k1, -0.08, 0.01) << output_;
  EXPECT_NEAR(lens.lens.k2, 0.03, 0.02) << output_;
  // The three camera pairs are used in id order, and the noise pair is the one left out.
  EXPECT_EQ(lens.used, (std::vector<std::string>{"s1", "s2", "s3"})) << output_;
  ASSERT_EQ(lens.leftOut.size(), 1u) << output_;
  EXPECT_EQ(lens.leftOut.front().name, "noise");

  // Planning again with --lens must give the default camera's tasks the calibrated lens.
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan-lens", "--template", "template.cfg", "--manifest",
                 "pairs.csv", "--lens", "plan/lens.txt"}),
            0)
      << output_;
  EXPECT_NE(output_.find("camera default register with its known lens"), std::string::npos) << output_;
  const RunConfig task = readConfigurationFile(root_ + "/plan-lens/tasks/00001/veldor.cfg");
  EXPECT_TRUE(task.hasLensDistortion);
  // Compared after a cast to float, since the configuration holds float values.
  EXPECT_EQ(task.lensDistortion, static_cast<float>(lens.lens.k1));
  EXPECT_EQ(task.lensDistortionK2, static_cast<float>(lens.lens.k2));
  EXPECT_NE(run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan-lens", "--veldor", VELDOR_PROGRAM}), 1) << output_;
  for (const char* id : {"s1", "s2", "s3"}) {
    PairRow registered;
    ASSERT_TRUE(readPairRow(root_ + "/plan-lens", id, registered)) << id;
    EXPECT_EQ(registered.status, "ok") << id << ": " << registered.reason;
    EXPECT_LT(registered.errors.mean, 2.0) << id;
    // Each row records two lens coefficients, the first equal to the calibrated k1.
    ASSERT_EQ(registered.lens.size(), 2u) << id;
    EXPECT_NEAR(registered.lens[0], lens.lens.k1, 1e-6) << id << ": the calibrated lens, held";
  }
  // A lens file without the plan's camera is refused, naming it.
  writeFile(root_ + "/other.txt", "camera other\nk1 -0.05\nk2 0.01\n");
  // other.txt holds only camera "other", so planning is expected to end with exit code 1 and name
  // the missing camera.
  EXPECT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan-other", "--template", "template.cfg", "--manifest",
                 "pairs.csv", "--lens", "other.txt"}),
            1);
  EXPECT_NE(output_.find("other.txt holds no lens of camera default"), std::string::npos) << output_;
}

}  // namespace
}  // namespace veldor::batch
