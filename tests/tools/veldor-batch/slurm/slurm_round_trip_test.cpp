// A three-pair batch of small generated pairs submitted to a real Slurm cluster (scripts/slurm-node
// starts a one-machine one), waited for with a time limit and checked through its report and status;
// the same batch run on this machine gives the same report. Requests the cluster can never run (more
// cores or memory than its node has, an unknown partition, a controller that does not answer) are
// refused before anything is written. The registrations are reproducible only when the
// configuration can fix the random seeds (randomSeed); without that entry the two reports must agree
// on pair ids and statuses and both register every pair well.

#include "tests/tools/veldor-batch/batch_fixture.h"
#include "tools/veldor-batch/child_process.h"
#include "tools/veldor-batch/pair_row.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

// The path of `name` in PATH, "" when it is not there.
std::string inPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return "";
}

class SlurmRoundTrip : public ::testing::Test {
 protected:
  // Runs `argv` in the scratch folder with a time limit; returns its exit status, output in output_.
  int run(const std::vector<std::string>& argv, double seconds = 300) { return runIn(root_, argv, output_, seconds); }

  // Returns the rows of report/pairs.csv by pair id.
  std::map<std::string, PairRow> reportRows(const std::string& plan) {
    std::map<std::string, PairRow> rows;
    for (const PairRow& row : parsePairRows(readFile(plan + "/report/pairs.csv"), plan + "/report/pairs.csv"))
      rows[row.id] = row;
    return rows;
  }

  // Skips the test, saying why, when Slurm's clients are missing or no controller answers.
  bool clusterAnswers() {
    const std::string scontrol = inPath("scontrol");
    if (inPath("sbatch").empty() || scontrol.empty()) return false;
    return run({scontrol, "ping"}, 30) == 0 && output_.find("is UP") != std::string::npos;
  }

  std::string root_, output_;
};

TEST_F(SlurmRoundTrip, SubmittedBatchReportsLikeTheSameBatchRunHere) {
  const std::string scontrol = inPath("scontrol");
  if (inPath("sbatch").empty() || scontrol.empty())
    GTEST_SKIP() << "Slurm's client programs are not installed (scripts/slurm-node start installs and starts a "
                    "one-machine cluster)";
  root_ = scratchFolder("slurm_round_trip");
  if (run({scontrol, "ping"}, 30) != 0 || output_.find("is UP") == std::string::npos)
    GTEST_SKIP() << "no Slurm controller answers (start one with scripts/slurm-node start and export "
                    "SLURM_CONF=/tmp/veldor-slurm/slurm.conf): "
                 << output_;

  // Two references: pairs a1 and a2 share one (a task of two), b1 has its own.
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "setA", "--size", "256", "--seed", "3", "--tests", "1..2"}), 0)
      << output_;
  ASSERT_EQ(run({VELDOR_SYNTH_PROGRAM, "--out", "setB", "--size", "288", "--seed", "4", "--tests", "1"}), 0) << output_;
  writeFile(root_ + "/pairs.csv", "pair_id,reference_image,test_image,control_points,class\n"
                                  "a1,setA/img0.png,setA/img1.png,setA/control_points_img0_1.txt,A\n"
                                  "a2,setA/img0.png,setA/img2.png,setA/control_points_img0_2.txt,A\n"
                                  "b1,setB/img0.png,setB/img1.png,setB/control_points_img0_1.txt,B\n");
  writeFile(root_ + "/template.cfg", testing::quickSearchConfigurationText());
  for (const char* plan : {"cluster", "here"})
    ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", plan, "--template", "template.cfg", "--manifest",
                   "pairs.csv"}),
              0)
        << output_;

  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "submit", "--plan", "cluster", "--cpus", "1", "--mem", "1G",
                 "--minutes-per-pair", "3", "--veldor", VELDOR_PROGRAM}),
            0)
      << output_;
  ASSERT_NE(output_.find("submitted array job"), std::string::npos) << output_;
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::seconds(180);
  while (!fs::exists(root_ + "/cluster/report.html") && std::chrono::steady_clock::now() - start < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_TRUE(fs::exists(root_ + "/cluster/report.html"))
      << "no report after 180 s; Slurm's output is in " << root_ << "/cluster/slurm/submission-1";

  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "run", "--plan", "here", "--workers", "2", "--veldor", VELDOR_PROGRAM}), 0)
      << output_;
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "report", "--plan", "here"}), 0) << output_;

  const std::map<std::string, PairRow> cluster = reportRows(root_ + "/cluster"), here = reportRows(root_ + "/here");
  ASSERT_EQ(cluster.size(), 3u) << readFile(root_ + "/cluster/report/pairs.csv");
  ASSERT_EQ(here.size(), 3u);
  for (const auto& [id, row] : cluster) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(here.count(id));
    const PairRow& local = here.at(id);
    EXPECT_EQ(row.status, "ok");
    EXPECT_EQ(row.status, local.status);
    EXPECT_EQ(row.className, local.className);
    EXPECT_TRUE(row.hasCheckerboard);
    // A fixed seed: the cluster and this machine register alike.
    EXPECT_NEAR(row.errors.mean, local.errors.mean, 1e-6);
    EXPECT_NEAR(row.errors.max, local.errors.max, 1e-6);
    EXPECT_LT(row.errors.mean, 3.0);
  }
  EXPECT_NE(readFile(root_ + "/cluster/report/classes.csv").find("mAUC"), std::string::npos);
  EXPECT_EQ(readFile(root_ + "/cluster/report/classes.csv"), readFile(root_ + "/here/report/classes.csv"));

  // Everything is done: submitting again submits nothing, and status says so.
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "submit", "--plan", "cluster", "--veldor", VELDOR_PROGRAM}), 0) << output_;
  EXPECT_NE(output_.find("nothing to submit"), std::string::npos) << output_;
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "status", "--plan", "cluster"}), 0) << output_;
  EXPECT_NE(output_.find("pairs: 3 ok, 0 being registered"), std::string::npos) << output_;
  EXPECT_NE(output_.find("array job "), std::string::npos) << output_;
  EXPECT_NE(output_.find(": not queued any more"), std::string::npos) << output_;
}

TEST_F(SlurmRoundTrip, SubmitRefusesWhatTheClusterCanNeverRunBeforeWritingAnything) {
  root_ = scratchFolder("slurm_refusals");
  if (!clusterAnswers())
    GTEST_SKIP() << "no Slurm controller answers (scripts/slurm-node start, then export SLURM_CONF=...): " << output_;
  writeImage(root_ + "/r.png", 1);
  writeImage(root_ + "/t.png", 2);
  writeFile(root_ + "/pairs.csv", "p1,r.png,t.png\n");
  writeFile(root_ + "/template.cfg", testing::configurationText(1));
  ASSERT_EQ(run({VELDOR_BATCH_PROGRAM, "plan", "--out", "plan", "--template", "template.cfg", "--manifest",
                 "pairs.csv"}),
            0)
      << output_;
  const struct {
    std::vector<std::string> options;
    const char* error;
  } cases[] = {
      {{"--cpus", "4096"}, "--cpus 4096: the largest node of partition"},
      {{"--mem", "900T"}, "--mem 900T: the largest node of partition"},
      {{"--partition", "nonesuch"}, "the cluster has no partition 'nonesuch'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VELDOR_BATCH_PROGRAM, "submit", "--plan", "plan", "--veldor", VELDOR_PROGRAM};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run(argv, 60), 1) << output_;
    EXPECT_NE(output_.find(c.error), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(root_ + "/plan/slurm")) << "a refused submission wrote " << root_ << "/plan/slurm";
  }
  // A configuration that points nowhere: the controller cannot be reached, and the message says how to
  // point the clients at the cluster.
  const std::string conf = root_ + "/nowhere.conf";
  writeFile(conf, "ClusterName=nowhere\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=1\n");
  const std::string log = root_ + "/unreachable.log";
  const ProcessEnd end = waitForProcess(
      startProcess({VELDOR_BATCH_PROGRAM, "submit", "--plan", "plan", "--veldor", VELDOR_PROGRAM}, root_,
                   {"SLURM_CONF=" + conf}, log),
      120);
  EXPECT_EQ(end.status, 1) << readFile(log);
  EXPECT_NE(readFile(log).find("Slurm's controller does not answer"), std::string::npos) << readFile(log);
  EXPECT_NE(readFile(log).find("SLURM_CONF is " + conf), std::string::npos) << readFile(log);
  EXPECT_FALSE(fs::exists(root_ + "/plan/slurm"));
}

}  // namespace
}  // namespace veldor::batch
