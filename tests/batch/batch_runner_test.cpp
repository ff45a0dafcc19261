// veldor-batch plan, run and report as a user runs them, with a stand-in for veldor: a script that
// writes what a veldor run writes (a run folder per run, the registered image and control points of
// each test image, execution_time.txt last) or, when a test image asks for it, fails, crashes,
// refuses its input or hangs. Every registration it does is appended to a calls file.

#include "tests/batch/batch_fixture.h"
#include "tools/veldor-batch/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

// The stand-in veldor. A test image <name>.png with a file <name>.png.behaviour next to it holding
// "fail" (no outputs, exit 2), "refuse" (exit 1), "crash" (SIGSEGV), or "hang" (sleeps) acts so.
constexpr const char* kFakeVeldor = R"sh(#!/bin/bash
words=($(cat "$1"))
out="${words[27]}"; first="${words[7]}"; last="${words[9]}"
run="$out/$(date +%Y-%m-%d\ %H.%M.%S.%N) 20 30"
mkdir -p "$run"
status=0
for ((i = first; i <= last; i++)); do
  behaviour="$(cat "$(readlink -f img$i.png).behaviour" 2>/dev/null || true)"
  case "$behaviour" in
    refuse) echo "bad input: img$i.png"; exit 1 ;;
    crash) echo "crashing on img$i.png"; kill -SEGV $$ ;;
    hang) sleep 60 ;;
    fail) echo "image $i failed"; status=2; continue ;;
  esac
  cp img0.png "$run/Projected_img0_$i.png"
  registered="$run/control_points_img0_${i}_test_image_after_registration.txt"
  awk '{ print $1 + 0.5, $2 }' "control_points_img0_$i.txt" > "$registered"
  echo "$PWD $i" >> "$VELDOR_FAKE_CALLS"
  echo "registered img$i.png"
done
echo 0.1 > "$run/execution_time.txt"
exit $status
)sh";

class BatchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    writeFile(root_ + "/veldor", kFakeVeldor);
    fs::permissions(root_ + "/veldor", fs::perms::owner_all);
    writeFile(root_ + "/template.cfg", testing::configurationText(1));
    setenv("VELDOR_FAKE_CALLS", (root_ + "/calls.txt").c_str(), 1);
  }

  // Writes images r<k>.png and t<k>.png and control points for each pair id of `lines`
  // ("id,reference-number,class[,behaviour]") and the manifest; returns the manifest's path.
  std::string manifest(const std::vector<std::vector<std::string>>& pairs) {
    std::string text = "pair_id,reference_image,test_image,control_points,class\n";
    int seed = 0;
    for (const auto& pair : pairs) {
      const std::string& id = pair[0];
      writeImage(root_ + "/data/r" + pair[1] + ".png", 100 + std::stoi(pair[1]));
      writeImage(root_ + "/data/" + id + ".png", ++seed);
      writeFile(root_ + "/data/" + id + ".txt", "10 10 12 12\n20 20 22 22\n");
      if (pair.size() > 3) writeFile(root_ + "/data/" + id + ".png.behaviour", pair[3]);
      text += id + ",data/r" + pair[1] + ".png,data/" + id + ".png,data/" + id + ".txt," + pair[2] + "\n";
    }
    writeFile(root_ + "/pairs.csv", text);
    return root_ + "/pairs.csv";
  }

  // Starts "veldor-batch run" on the plan in its own process group; returns its process id once the
  // file `started` (relative to the plan) exists.
  pid_t startRunInBackground(const std::string& started) {
    const pid_t runner = fork();
    if (runner == 0) {
      setpgid(0, 0);
      if (chdir(root_.c_str()) != 0) _exit(127);
      const std::string program = VELDOR_BATCH_PROGRAM, veldor = root_ + "/veldor", log = root_ + "/background.log";
      if (!freopen(log.c_str(), "w", stdout)) _exit(127);
      execl(program.c_str(), program.c_str(), "run", "--plan", "plan", "--veldor", veldor.c_str(), (char*)nullptr);
      _exit(127);
    }
    setpgid(runner, runner);
    for (int k = 0; k < 1200 && !fs::exists(root_ + "/plan/" + started); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(root_ + "/plan/" + started)) << "the run did not get there in a minute";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return runner;
  }

  // Runs veldor-batch with `args`; returns its exit status, with its output in `output_`.
  int batch(std::vector<std::string> args) {
    args.insert(args.begin(), VELDOR_BATCH_PROGRAM);
    const std::string log = root_ + "/batch.log";
    fs::remove(log);
    const ProcessEnd end = waitForProcess(startProcess(args, root_, {}, log), 300);
    output_ = readFile(log);
    return end.status;
  }

  int calls(const std::string& task, int index) {
    const std::string text = readFile(root_ + "/calls.txt");
    const std::string line = root_ + "/plan/tasks/" + task + " " + std::to_string(index) + "\n";
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }

  std::string row(const std::string& id) { return readFile(root_ + "/plan/pairs/" + id + "/row.csv"); }

  std::string root_, output_;
};

TEST_F(BatchRunTest, FailuresAreReportedByPairAndRunAgainWhileFinishedPairsAreKept) {
  manifest({{"ok1", "1", "A"}, {"fails", "1", "A", "fail"}, {"refused", "2", "A", "refuse"},
            {"crashes", "3", "B", "crash"}, {"hangs", "4", "B", "hang"}, {"ok2", "5", "B"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  EXPECT_NE(output_.find("Planned 6 pair(s) in 5 task(s)"), std::string::npos) << output_;  // ok1 and fails share r1
  EXPECT_EQ(batch({"run", "--plan", "plan", "--workers", "2", "--timeout", "2", "--veldor", root_ + "/veldor"}), 2)
      << output_;
  const struct {
    const char* id;
    const char* status;
  } expected[] = {{"ok1", ",ok,2,"}, {"fails", ",failed,2,"}, {"refused", ",bad-input,1,"},
                  {"crashes", ",crashed,139,"}, {"hangs", ",timeout,"}, {"ok2", ",ok,0,"}};
  for (const auto& pair : expected) {
    EXPECT_NE(row(pair.id).find(pair.status), std::string::npos) << pair.id << ": " << row(pair.id);
    if (std::string(pair.status).find(",ok,") == std::string::npos) {
      EXPECT_NE(output_.find(std::string("  ") + pair.id + ": "), std::string::npos) << pair.id << "\n" << output_;
    }
  }
  EXPECT_NE(output_.find("bad input: img1.png"), std::string::npos) << output_;  // the last lines of the log
  EXPECT_NE(row("ok1").find(",0.500000000,"), std::string::npos) << row("ok1");    // mean error 0.5 px
  EXPECT_TRUE(fs::exists(root_ + "/plan/pairs/ok1/checkerboard_thumb.jpg"));
  EXPECT_NE(readFile(root_ + "/plan/pairs/refused/veldor.log").find("bad input: img1.png"), std::string::npos);

  ASSERT_EQ(batch({"report", "--plan", "plan"}), 2) << output_;
  EXPECT_NE(output_.find("crashes: crashed (exit status 139"), std::string::npos) << output_;

  // Mended inputs: only the pairs that are not done run again; ok1's row and run stay as they were.
  for (const char* id : {"fails", "refused", "crashes", "hangs"}) fs::remove(root_ + "/data/" + id + ".png.behaviour");
  const std::string ok1Row = row("ok1");
  ASSERT_EQ(batch({"run", "--plan", "plan", "--workers", "2", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_EQ(row("ok1"), ok1Row);
  EXPECT_EQ(calls("00001", 1), 1);
  EXPECT_EQ(calls("00001", 2), 1);
  EXPECT_EQ(calls("00005", 1), 1);
  EXPECT_TRUE(fs::exists(root_ + "/plan/tasks/00001/attempt-2.cfg"));
  EXPECT_NE(readFile(root_ + "/plan/tasks/00001/attempt-2.cfg").find("initialTestImage:\n2\nfinalTestImage:\n2\n"),
            std::string::npos);
  ASSERT_EQ(batch({"report", "--plan", "plan"}), 0) << output_;
  EXPECT_NE(output_.find("mAUC"), std::string::npos) << output_;
}

TEST_F(BatchRunTest, ARunKilledMidwayResumesWithoutRedoingFinishedPairs) {
  manifest({{"first", "1", "A"}, {"second", "2", "A", "hang"}, {"third", "3", "A"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  // The whole process group goes at once, as when a terminal or a job is killed, while the second
  // pair hangs.
  const pid_t runner = startRunInBackground("tasks/00002/attempt-1.log");
  kill(-runner, SIGKILL);
  waitpid(runner, nullptr, 0);
  EXPECT_NE(row("first").find(",ok,"), std::string::npos) << row("first");
  EXPECT_EQ(row("second"), "");
  const std::string firstRow = row("first");

  fs::remove(root_ + "/data/second.png.behaviour");
  ASSERT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_NE(output_.find("1 done already"), std::string::npos) << output_;
  EXPECT_EQ(row("first"), firstRow);
  EXPECT_EQ(calls("00001", 1), 1);
  EXPECT_EQ(calls("00002", 1), 1);
  EXPECT_EQ(calls("00003", 1), 1);
  EXPECT_TRUE(fs::exists(root_ + "/plan/tasks/00002/attempt-2.log"));  // the killed attempt's log is kept
  EXPECT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_NE(output_.find("3 done already, 0 task(s) to run"), std::string::npos) << output_;
}

TEST_F(BatchRunTest, AStoppedRunEndsItsRegistrationsAndSaysWhichPairsAreLeft) {
  manifest({{"first", "1", "A"}, {"second", "2", "A", "hang"}, {"third", "3", "A"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  const pid_t runner = startRunInBackground("tasks/00002/attempt-1.log");
  kill(runner, SIGINT);  // the runner alone: it must stop its steps, which stop veldor
  int status = 0;
  waitpid(runner, &status, 0);
  EXPECT_EQ(exitStatusOf(status), 128 + SIGINT);
  const std::string output = readFile(root_ + "/background.log");
  EXPECT_NE(output.find("second: interrupted"), std::string::npos) << output;
  EXPECT_NE(output.find("third: not run"), std::string::npos) << output;
  EXPECT_NE(row("second").find(",interrupted,"), std::string::npos) << row("second");
  EXPECT_NE(row("first").find(",ok,"), std::string::npos) << row("first");
}

TEST_F(BatchRunTest, PlanRefusesBadInputAndLeavesAnExistingPlanAlone) {
  manifest({{"p1", "1", "A"}});
  writeFile(root_ + "/bad.csv", "p1,data/r1.png,data/nothing.png\np/2,data/r1.png,data/p1.png\n");
  EXPECT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "bad.csv"}), 1);
  EXPECT_NE(output_.find("bad.csv:1: pair p1: test image"), std::string::npos) << output_;
  EXPECT_NE(output_.find("bad.csv:2: pair id 'p/2'"), std::string::npos) << output_;
  EXPECT_FALSE(fs::exists(root_ + "/plan/plan.csv"));
  writeFile(root_ + "/broken.cfg", "imageFolder: x\n");
  EXPECT_EQ(batch({"plan", "--out", "plan", "--template", "broken.cfg", "--manifest", "pairs.csv"}), 1);
  EXPECT_NE(output_.find("broken.cfg"), std::string::npos) << output_;

  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  const std::string plan = readFile(root_ + "/plan/plan.csv");
  EXPECT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 1);
  EXPECT_NE(output_.find("holds a plan already"), std::string::npos) << output_;
  EXPECT_EQ(readFile(root_ + "/plan/plan.csv"), plan);
  EXPECT_EQ(batch({"run", "--plan", "nowhere", "--veldor", root_ + "/veldor"}), 1);
  EXPECT_NE(output_.find("nowhere/plan.csv"), std::string::npos) << output_;
}

TEST_F(BatchRunTest, SubmitWritesQuotedScriptsForTheUnfinishedTasksOnly) {
  manifest({{"p1", "1", "A"}, {"p2", "2", "A"}, {"p3", "3", "A"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  ASSERT_EQ(batch({"step", "--plan", "plan", "--task", "2", "--veldor", root_ + "/veldor"}), 0) << output_;
  ASSERT_EQ(batch({"submit", "--plan", "plan", "--dry-run", "--gpu", "--cpus", "4", "--mem", "6G", "--max-array", "1",
                   "--max-parallel", "3", "--veldor", root_ + "/veldor"}),
            0)
      << output_;
  const std::string script = readFile(root_ + "/plan/slurm/submission-1/array.sh");
  for (const char* line : {"#SBATCH --gres=gpu:1\n", "#SBATCH --cpus-per-task=4\n", "#SBATCH --mem=6G\n",
                           "export OMP_NUM_THREADS=\"${SLURM_CPUS_PER_TASK:-4}\"\n",
                           "--line \"$SLURM_ARRAY_TASK_ID\""})
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
  EXPECT_NE(script.find("--plan '" + root_ + "/plan'"), std::string::npos) << script;
  EXPECT_EQ(readFile(root_ + "/plan/slurm/submission-1/tasks.txt"), "1 3\n");  // one element, tasks 1 and 3
  EXPECT_NE(output_.find("--array=1-1%3"), std::string::npos) << output_;
  ASSERT_EQ(batch({"submit", "--plan", "plan", "--dry-run", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_EQ(readFile(root_ + "/plan/slurm/submission-2/array.sh").find("--gres"), std::string::npos);
  EXPECT_EQ(readFile(root_ + "/plan/slurm/submission-2/tasks.txt"), "1\n3\n");
}

}  // namespace
}  // namespace veldor::batch
