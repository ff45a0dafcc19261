// veldor-batch with the real veldor on small generated pairs: a grouped task in which one test image
// is not an image (only that pair is refused, named by the user's file; its neighbours register), and
// a pair of a fundus image against noise, which must never count as registered.

#include "tests/batch/batch_fixture.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"

#include <gtest/gtest.h>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder named after the test. It holds a synthetic set made with a
// fixed seed, with img0.png as reference, img1.png and img2.png as tests and their
// control_points_img0_N.txt files, plus a quick-search template.
class RealVeldorBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // ASSERT inside SetUp stops the test before its body when generation fails.
    ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "set", "--size", "256", "--seed", "3", "--tests", "1..2"}), 0)
        << output_;
    writeFile(root_ + "/template.cfg", testing::quickSearchConfigurationText());
  }

  // Every command writes into the one output_ string, so it holds only the latest run's output for
  // the failure messages.
  int run(const std::vector<std::string>& argv) { return runIn(root_, argv, output_); }

  // Reads the row the run wrote for this pair in the plan folder; a missing row fails the
  // expectation and returns a default row.
  PairRow row(const std::string& id) {
    PairRow read;
    EXPECT_TRUE(readPairRow(root_ + "/plan", id, read)) << id;
    return read;
  }

  std::string root_, output_;
};

// All three pairs share reference img0, so the plan puts them in one task, and the broken test
// image must fail only its own pair.
TEST_F(RealVeldorBatch, ABadImageInAGroupedTaskIsRefusedAloneAndNamedByItsFile) {
  writeFile(root_ + "/set/broken.png", "not an image\n");
  writeFile(root_ + "/pairs.csv", "pair_id,reference_image,test_image,control_points\n"
                                  "good1,set/img0.png,set/img1.png,set/control_points_img0_1.txt\n"
                                  "broken,set/img0.png,set/broken.png,set/control_points_img0_1.txt\n"
                                  "good2,set/img0.png,set/img2.png,set/control_points_img0_2.txt\n");
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest",
                 "pairs.csv"}),
            0)
      << output_;
  EXPECT_NE(output_.find("in 1 task(s)"), std::string::npos) << output_;
  // With one of three pairs refused and two registered, the run is expected to end with status 2.
  EXPECT_EQ(run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan", "--veldor", VELDOR_PROGRAM}), 2) << output_;
  const PairRow broken = row("broken");
  EXPECT_EQ(broken.status, "bad-input");
  // The reason must name the path as the user gave it, under root_/set.
  EXPECT_NE(broken.reason.find(root_ + "/set/broken.png"), std::string::npos) << broken.reason;
  for (const char* id : {"good1", "good2"}) {
    const PairRow good = row(id);
    EXPECT_EQ(good.status, "ok") << id << ": " << good.reason;
    // The mean error against the synthetic truth must stay below 3 pixels.
    EXPECT_LT(good.errors.mean, 3.0) << id;
    EXPECT_TRUE(fs::exists(root_ + "/plan/pairs/" + id + "/checkerboard_thumb.jpg")) << id;
  }
}

TEST_F(RealVeldorBatch, AFundusImageAgainstNoiseIsNeverCountedAsRegistered) {
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "failed", "--size", "256", "--seed", "3", "--failed-test", "noise"}), 0)
      << output_;
  writeFile(root_ + "/pairs.csv", "pair_id,reference_image,test_image,control_points\n"
                                  "noise,failed/img0.png,failed/img1.png,failed/control_points_img0_1.txt\n");
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest",
                 "pairs.csv"}),
            0)
      << output_;
  // Only a non-zero status is required here, since the pair may fail in more than one way.
  const int status = run({VELDOR_BATCH_PROGRAM, "run", "--plan", "plan", "--veldor", VELDOR_PROGRAM});
  const PairRow noise = row("noise");
  EXPECT_NE(noise.status, "ok") << noise.reason;
  EXPECT_NE(status, 0) << output_;
  // Without a verdict file, only the "not ok" check is possible, so the test is skipped rather
  // than failed.
  if (noise.verdict.empty())
    GTEST_SKIP() << "this veldor writes no verdict file (the pair is " << noise.status << ": " << noise.reason << ")";
  EXPECT_TRUE(noise.status == "not-registered" || noise.status == "doubtful") << noise.status << ": " << noise.reason;
  // The report command must also end non-zero for a plan whose only pair did not register.
  EXPECT_NE(run({VELDOR_BATCH_PROGRAM, "report", "--plan", "plan"}), 0) << output_;
}

}  // namespace
}  // namespace veldor::batch
