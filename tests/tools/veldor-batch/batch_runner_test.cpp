// veldor-batch plan, run and report as a user runs them, with a stand-in for veldor: a script that
// writes what a veldor run writes (a run folder per run, the registered image and control points of
// each test image, execution_time.txt last) or, when a test image asks for it, fails, crashes,
// refuses its input or hangs. Every registration it does is appended to a calls file.

#include "tests/tools/veldor-batch/batch_fixture.h"
#include "tools/veldor-batch/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace veldor::batch {
namespace {

namespace fs = std::filesystem;

// The stand-in veldor. It checks every test image first, as veldor does: a test image <name>.png with
// a file <name>.png.behaviour next to it holding "refuse" stops the run with veldor's message for bad
// input (exit 1). Then it registers each test image in turn, writing its result line, mapped control
// points and verdict line, unless its behaviour is "fail" (verdict not-registered, exit 2), "doubtful"
// (verdict doubtful, exit 3), "silent" (no verdict, exit 2), "crash" (SIGSEGV) or "hang" (sleeps until
// it is stopped); with outputCheckPictures 1 a registered test image gets its four pictures (text
// files under the pictures' names). Every registration is appended to a calls file.
constexpr const char* kFakeVeldor = R"sh(#!/bin/bash
words=($(cat "$1"))
out="${words[27]}"; first="${words[7]}"; last="${words[9]}"
behaviour() { cat "$(readlink -f img$1.png).behaviour" 2>/dev/null || true; }
for ((i = first; i <= last; i++)); do
  if [ "$(behaviour $i)" = refuse ]; then
    echo " --(!) Error reading ./img$i.png: the file is not an image (test image $i)"; exit 1
  fi
done
run="$out/$(date +%Y-%m-%d\ %H.%M.%S.%N) 20 30"
mkdir -p "$run"
status=0
for ((i = first; i <= last; i++)); do
  case "$(behaviour $i)" in
    crash) echo "crashing on img$i.png"; kill -SEGV $$ ;;
    hang) echo $$ > "$VELDOR_FAKE_CALLS.hanging"; trap 'kill %1 2>/dev/null; exit 143' TERM; sleep 60 & wait; exit 0 ;;
    silent) echo "image $i: no verdict"; status=2; continue ;;
    fail)
      echo "test image $i was not registered: only 2 correspondences"
      echo "$i [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] [nan, nan, nan] nan 0" >> "$run/img0_results.txt"
      echo "$i not-registered 2 2 nan 0 only 2 correspondences" >> "$run/img0_verdict.txt"
      status=2; continue ;;
  esac
  echo "$i [0, 0, 0] [0, 0, 0] [12, 12, 12] [0, 0, 0] 1 0" >> "$run/img0_results.txt"
  awk '{ print $1 + 0.5, $2 }' "control_points_img0_$i.txt" > "$run/control_points_img0_${i}_test_image_after_registration.txt"
  echo "$i -0.031 0.002" >> "$run/img0_distortion.txt"
  if grep -q "outputCheckPictures: 1" "$1"; then
    for picture in checkerboard blend checkerboard_thumb blend_thumb; do echo "$picture $i" > "$run/img0_${i}_$picture.jpg"; done
  fi
  if [ "$(behaviour $i)" = doubtful ]; then
    echo "$i doubtful 5 4 6.5 1 median error 6.5 px" >> "$run/img0_verdict.txt"
    [ $status -eq 0 ] && status=3
  else
    echo "$i registered 50 40 0.8 1 -" >> "$run/img0_verdict.txt"
  fi
  readlink -f "img$i.png" >> "$VELDOR_FAKE_CALLS"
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

  // Waits until no process of an earlier run holds the plan (its steps stop within seconds).
  void waitForThePlanToBeFree() {
    const int fd = open((root_ + "/plan/.run.lock").c_str(), O_RDONLY | O_CLOEXEC);
    bool free = fd < 0;
    for (int k = 0; k < 300 && !free; ++k) {
      free = flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd >= 0) close(fd);
    EXPECT_TRUE(free) << "the killed run's steps still hold the plan after 15 s";
  }

  // Runs veldor-batch with `args`; returns its exit status, with its output in `output_`.
  int batch(std::vector<std::string> args) {
    args.insert(args.begin(), VELDOR_BATCH_PROGRAM);
    return runIn(root_, args, output_);
  }

  // How many times the stand-in registered the test image of pair `id`.
  int calls(const std::string& id) {
    const std::string text = readFile(root_ + "/calls.txt");
    const std::string line = root_ + "/data/" + id + ".png\n";
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }

  std::string row(const std::string& id) { return readFile(root_ + "/plan/pairs/" + id + "/row.csv"); }

  std::string root_, output_;
};

TEST_F(BatchRunTest, StatusesFollowTheVerdictAndFailuresRunAgainWhileFinishedPairsAreKept) {
  manifest({{"ok1", "1", "A"}, {"fails", "1", "A", "fail"}, {"refused", "2", "A", "refuse"},
            {"crashes", "3", "B", "crash"}, {"hangs", "4", "B", "hang"}, {"ok2", "5", "B"},
            {"unsure", "6", "B", "doubtful"}, {"silent", "7", "B", "silent"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  EXPECT_NE(output_.find("Planned 8 pair(s) in 7 task(s)"), std::string::npos) << output_;  // ok1 and fails share r1
  EXPECT_EQ(batch({"run", "--plan", "plan", "--workers", "2", "--timeout", "2", "--veldor", root_ + "/veldor"}), 2)
      << output_;
  // A pair that veldor did not register is not-registered although veldor wrote files for the run
  // (exit status 2), and a pair without a verdict has failed; neither is ever ok.
  const struct {
    const char* id;
    const char* status;
  } expected[] = {{"ok1", ",ok,registered,2,"},        {"fails", ",not-registered,not-registered,2,"},
                  {"refused", ",bad-input,,1,"},        {"crashes", ",crashed,,139,"},
                  {"hangs", ",timeout,,"},              {"ok2", ",ok,registered,0,"},
                  {"unsure", ",doubtful,doubtful,3,"}, {"silent", ",failed,,2,"}};
  for (const auto& pair : expected) {
    EXPECT_NE(row(pair.id).find(pair.status), std::string::npos) << pair.id << ": " << row(pair.id);
    if (std::string(pair.status).find(",ok,") == std::string::npos) {
      EXPECT_NE(output_.find(std::string("  ") + pair.id + ": "), std::string::npos) << pair.id << "\n" << output_;
    }
  }
  // veldor's evidence and lens reach the row; the message of a refused pair names the user's file.
  EXPECT_NE(row("ok1").find(",50,40,0.800000000,1,-0.031000000,0.002000000,"), std::string::npos) << row("ok1");
  EXPECT_NE(row("fails").find("only 2 correspondences"), std::string::npos) << row("fails");
  EXPECT_NE(row("refused").find(root_ + "/data/refused.png: the file is not an image (the test image of pair refused)"),
            std::string::npos)
      << row("refused");
  EXPECT_NE(row("ok1").find(",0.500000000,"), std::string::npos) << row("ok1");  // mean error 0.5 px
  EXPECT_EQ(readFile(root_ + "/plan/pairs/ok1/checkerboard_thumb.jpg").rfind("checkerboard_thumb ", 0), 0u)
      << "the picture veldor drew, gathered";
  EXPECT_TRUE(fs::exists(root_ + "/plan/pairs/unsure/blend.jpg")) << "a doubtful pair is drawn to be checked";
  EXPECT_FALSE(fs::exists(root_ + "/plan/pairs/fails/checkerboard.jpg")) << "no result, no picture";
  EXPECT_NE(readFile(root_ + "/plan/pairs/refused/veldor.log").find("Error reading ./img1.png"), std::string::npos);

  ASSERT_EQ(batch({"report", "--plan", "plan"}), 2) << output_;
  EXPECT_NE(output_.find("crashes: crashed (exit status 139"), std::string::npos) << output_;
  EXPECT_NE(output_.find("fails: not-registered"), std::string::npos) << output_;

  // A plain run registers again what failed, not what veldor judged; finished rows stay as they were.
  for (const char* id : {"refused", "crashes", "hangs", "silent"}) fs::remove(root_ + "/data/" + id + ".png.behaviour");
  const std::string ok1Row = row("ok1"), failsRow = row("fails"), unsureRow = row("unsure");
  EXPECT_EQ(batch({"run", "--plan", "plan", "--workers", "2", "--veldor", root_ + "/veldor"}), 2) << output_;
  EXPECT_EQ(row("ok1"), ok1Row);
  EXPECT_EQ(row("fails"), failsRow);
  EXPECT_EQ(row("unsure"), unsureRow);
  EXPECT_EQ(calls("ok1"), 1);
  EXPECT_EQ(calls("refused"), 1);
  EXPECT_EQ(calls("hangs"), 1);
  EXPECT_NE(row("silent").find(",ok,"), std::string::npos) << row("silent");
  // --retry registers the judged pairs again: mended, everything is ok.
  fs::remove(root_ + "/data/fails.png.behaviour");
  fs::remove(root_ + "/data/unsure.png.behaviour");
  ASSERT_EQ(batch({"run", "--plan", "plan", "--retry", "not-registered,doubtful", "--veldor", root_ + "/veldor"}), 0)
      << output_;
  EXPECT_EQ(calls("ok1"), 1);
  EXPECT_EQ(calls("fails"), 1);
  ASSERT_EQ(batch({"report", "--plan", "plan"}), 0) << output_;
  EXPECT_NE(output_.find("mAUC"), std::string::npos) << output_;
}

TEST_F(BatchRunTest, AFailureInAGroupedTaskIsItsOwnPairsOnly) {
  // Four pairs on one reference: one task. One test image is refused, one crashes veldor: each is
  // marked alone, and the others are registered (and only once).
  manifest({{"g1", "1", "A"}, {"g2", "1", "A", "refuse"}, {"g3", "1", "A", "crash"}, {"g4", "1", "A"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  EXPECT_NE(output_.find("in 1 task(s)"), std::string::npos) << output_;
  EXPECT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 2) << output_;
  EXPECT_NE(row("g2").find(",bad-input,"), std::string::npos) << row("g2");
  EXPECT_NE(row("g2").find(root_ + "/data/g2.png"), std::string::npos) << "the user's file, not a link name";
  EXPECT_EQ(row("g2").find("img2"), std::string::npos) << row("g2");
  EXPECT_NE(row("g3").find(",crashed,"), std::string::npos) << row("g3");
  for (const char* id : {"g1", "g4"}) {
    EXPECT_NE(row(id).find(",ok,"), std::string::npos) << id << ": " << row(id);
    EXPECT_EQ(calls(id), 1) << id;
  }
  // The mended pairs run on their own next time, in a new attempt.
  fs::remove(root_ + "/data/g2.png.behaviour");
  fs::remove(root_ + "/data/g3.png.behaviour");
  ASSERT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_EQ(calls("g1"), 1);
  EXPECT_EQ(calls("g2"), 1);
}

TEST_F(BatchRunTest, ProgressLinesComeWhileAPairRuns) {
  manifest({{"quick", "1", "A"}, {"slow", "2", "A", "hang"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  EXPECT_EQ(batch({"run", "--plan", "plan", "--timeout", "3", "--progress-seconds", "0.5", "--veldor",
                   root_ + "/veldor"}),
            2)
      << output_;
  int whileRunning = 0;
  const std::string line = "pairs: 1 ok, 0 doubtful, 0 failed, 1 running, 0 left";
  for (std::size_t at = output_.find(line); at != std::string::npos; at = output_.find(line, at + 1)) ++whileRunning;
  EXPECT_GE(whileRunning, 3) << "a line at least every 0.5 s while the slow pair runs:\n" << output_;
  EXPECT_NE(output_.find("s per pair)"), std::string::npos) << "an estimate from the finished pair's time";
  EXPECT_NE(output_.find("pairs: 1 ok, 0 doubtful, 1 failed, 0 running, 0 left"), std::string::npos) << output_;
  EXPECT_NE(row("quick").find(",ok,"), std::string::npos);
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
  EXPECT_EQ(calls("first"), 1);
  EXPECT_EQ(calls("second"), 1);
  EXPECT_EQ(calls("third"), 1);
  EXPECT_TRUE(fs::exists(root_ + "/plan/tasks/00002/attempt-2.log"));  // the killed attempt's log is kept
  EXPECT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_NE(output_.find("3 done already, 0 task(s) to run"), std::string::npos) << output_;
}

TEST_F(BatchRunTest, KillingTheRunAloneStopsItsRegistrationsAndARerunListsRight) {
  manifest({{"first", "1", "A"}, {"second", "2", "A", "hang"}, {"third", "3", "A"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  const pid_t runner = startRunInBackground("tasks/00002/attempt-1.log");
  for (int k = 0; k < 100 && !fs::exists(root_ + "/calls.txt.hanging"); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t registration = std::stoi(readFile(root_ + "/calls.txt.hanging"));
  kill(runner, SIGKILL);  // the runner alone: no handler runs
  waitpid(runner, nullptr, 0);
  bool gone = false;
  for (int k = 0; k < 100 && !gone; ++k) {
    gone = kill(registration, 0) != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "the registration outlived the killed run";
  for (int k = 0; k < 100 && row("second").find(",interrupted,") == std::string::npos; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(row("second").find(",interrupted,"), std::string::npos) << row("second");

  waitForThePlanToBeFree();
  fs::remove(root_ + "/data/second.png.behaviour");
  ASSERT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 0) << output_;
  EXPECT_NE(output_.find("1 done already"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Pairs not ok"), std::string::npos) << output_;
  EXPECT_EQ(calls("first"), 1);
  EXPECT_EQ(calls("third"), 1);
}

TEST_F(BatchRunTest, ASecondRunOnOnePlanRefusesAtOnceNamingTheFirst) {
  manifest({{"slow", "1", "A", "hang"}});
  ASSERT_EQ(batch({"plan", "--out", "plan", "--template", "template.cfg", "--manifest", "pairs.csv"}), 0) << output_;
  const pid_t runner = startRunInBackground("tasks/00001/attempt-1.log");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(batch({"run", "--plan", "plan", "--veldor", root_ + "/veldor"}), 1) << output_;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(output_.find("is being registered by process " + std::to_string(runner)), std::string::npos) << output_;
  EXPECT_EQ(row("slow"), "") << "the refused run wrote nothing";
  ASSERT_EQ(batch({"status", "--plan", "plan"}), 0) << output_;
  EXPECT_NE(output_.find("1 being registered"), std::string::npos) << output_;
  kill(runner, SIGINT);
  int status = 0;
  waitpid(runner, &status, 0);
  EXPECT_EQ(exitStatusOf(status), 128 + SIGINT);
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
