// The program as its users start it: from a folder, with zero, one or two arguments.

#include "tests/app/config_fixture.h"
#include "tests/app/run_inputs.h"
#include "tests/geometry/small_disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace veldor {
namespace {

struct CliRun {
  int exitStatus = -1;
  std::string output;
};

// Runs the program in `folder` with `arguments` (already quoted for the shell).
CliRun runProgram(const std::filesystem::path& folder, const std::string& arguments) {
  testing::ScratchFolder captureFolder;
  const std::filesystem::path capture = captureFolder.path / "output.txt";
  const std::string command = "cd '" + folder.string() + "' && '" + VELDOR_BINARY + "' " + arguments +
                              " > '" + capture.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  CliRun run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(capture, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int entryCount(const std::filesystem::path& folder) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

const std::string kRule(34, '=');
const std::string kStartOfBanner = "\n" + kRule + "\n\nVELDOR 1.0.0\n\n";

// The configurations here name images that do not exist, so whether the run itself gets through
// depends on what it needs; either way the status must tell the truth: 0 after the closing banner,
// 1 after an error message.
void expectEndMatchesStatus(const CliRun& run) {
  const bool closed = endsWith(run.output, "\n" + kRule + "\n\n") &&
                      run.output.find("please cite") != std::string::npos;
  EXPECT_EQ(run.exitStatus, closed ? 0 : 1) << run.output;
}

// A quick run over test images 1 and 2 of the generated inputs in "images", with point files.
std::vector<std::string> quickRunLines() {
  std::vector<std::string> lines = testing::configLinesWithStages(1);
  testing::setValue(lines, "imageFolder:", "images");
  testing::setValue(lines, "finalTestImage:", "2");
  testing::setValue(lines, "externalMasks:", "0");
  testing::setValue(lines, "registrationPts:", "pts");
  testing::setValue(lines, "outputFolder:", "out");
  testing::setValue(lines, "camera1FOV:", "45");
  testing::setValue(lines, "camera2FOV:", "45");
  testing::setValue(lines, "initialEyeRadii:", "12 12 12");
  testing::setValue(lines, "angleStep:", "5");
  testing::setValue(lines, "swarms:", "1");
  testing::setValue(lines, "psoGenerations1:", "10");
  testing::setValue(lines, "psoParticles1:", "30");
  testing::setValue(lines, "searchSpaceRange1:", "0.2 0.2 0.2 1 1 1 0 0 0 0 0 0");
  testing::setValue(lines, "outputControlPts:", "0");
  return lines;
}

// Replaces the test points of all but every third line of a point file by a point far outside the
// image, which no ray of the test camera reaches.
void spoilPointFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  int n = 0;
  for (float x1, y1, x2, y2; in >> x1 >> y1 >> x2 >> y2; ++n) {
    text += std::to_string(x1) + " " + std::to_string(y1) + " " + (n % 3 == 0 ? std::to_string(x2) + " " + std::to_string(y2) : "90000 90000") + "\n";
  }
  in.close();
  std::ofstream(path, std::ios::trunc) << text;
}

std::string randomBytes(std::size_t count) {
  std::mt19937 generator(7);
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(generator() & 0xFF));
  return bytes;
}

// The README's configuration as it used to be shown, with comments beside the values in the file.
const char* const kCommentedConfiguration =
    "imageFolder: images                 # folder of images, masks and point files\n"
    "imageBodyName: img                # image files are <imageFolder>/<body><index>.<extension>\n"
    "imageExtension: png\n"
    "initialTestImage: 1               # test images 1..4 (given in either order)\n"
    "finalTestImage: 2\n";

TEST(CommandLine, NoArgumentReadsConfigCfgFromTheWorkingFolder) {
  testing::ScratchFolder folder;
  folder.write("config.cfg", testing::joinLines(testing::twoStageConfigLines()));
  const CliRun run = runProgram(folder.path, "");
  expectEndMatchesStatus(run);
  EXPECT_EQ(run.output.rfind(kStartOfBanner, 0), 0u);
  EXPECT_NE(run.output.find(kRule + "\n\nConfig file to load: config.cfg\n\nParameters read: \n"
                                    "\timageFolder:\t\tdata\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("\tgenericFolderName:\t0 NO\n\n\tCUDA GPU "), std::string::npos);
  EXPECT_NE(run.output.find("\tCUDA GPU acceleration "), std::string::npos);
}

TEST(CommandLine, FailuresEndWithStatusOneAndTheirMessage) {
  struct Case {
    const char* name;
    std::string arguments;
    std::string lastLines;
  };
  testing::ScratchFolder folder;
  std::vector<std::string> lines = testing::twoStageConfigLines();
  folder.write("good.cfg", testing::joinLines(lines));
  testing::setValue(lines, "psoStages:", "12");
  folder.write("twelve_stages.cfg", testing::joinLines(lines));
  const std::vector<std::string> tokens = testing::tokensOf(testing::joinLines(testing::twoStageConfigLines()));
  folder.write("short.cfg", testing::joinLines({tokens.begin(), tokens.end() - 1}, " "));
  const Case cases[] = {
      {"no config.cfg", "", "Parameters read: \n --(!) Error reading config.cfg\n"},
      {"missing file", "missing.cfg", "Config file to load: missing.cfg\n\nParameters read: \n"
                                      " --(!) Error reading missing.cfg\n"},
      {"empty argument", "''", "Config file to load: \n\nParameters read: \n --(!) Error reading \n"},
      {"two arguments", "good.cfg good.cfg", "Parameters read: \n --(!) Error reading \n"},
      {"too many stages", "twelve_stages.cfg",
       "\n\tpsoStages:\t\t12\n\nConfiguration error in twelve_stages.cfg: psoStages is 12; at most 10 "
       "stages are supported\n"},
      {"short file", "short.cfg",
       "Configuration error in short.cfg: the file ends before the value of genericFolderName "
       "(token 96 of 96)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = runProgram(folder.path, c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output.rfind(kStartOfBanner, 0), 0u);
    EXPECT_TRUE(endsWith(run.output, c.lastLines)) << run.output;
    EXPECT_EQ(run.output.find("please cite"), std::string::npos);
    EXPECT_EQ(run.output.find("CUDA GPU"), std::string::npos);
  }
  // Nothing was created next to the configuration files.
  EXPECT_EQ(entryCount(folder.path), 3);
}

// Every row: what the configuration (or its inputs) holds, the exit status and the phrase that names
// what is wrong. 0: every test image registered, every output written; 1: input that cannot be used,
// reported before any work; 2: the run finished without some of its results.
TEST(CommandLine, BadConfigurationsEndWithTheirStatusAndMessage) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(Lines&, const std::filesystem::path&)> spoil;
    int exitStatus;
    std::string phrase;
    const char* argument = "run.cfg";
  };
  const auto set = [](const char* label, const char* value) {
    return [=](Lines& lines, const std::filesystem::path&) { testing::setValue(lines, label, value); };
  };
  const Case cases[] = {
      {"good", [](Lines&, const std::filesystem::path&) {}, 0, "Execution time: "},
      {"swarms abc", set("swarms:", "abc"), 1, "swarms is abc (line 20); it has no leading number"},
      {"swarms -1", set("swarms:", "-1"), 1, "swarms is -1; at least 1 swarm run is needed"},
      {"generations ten", set("psoGenerations1:", "ten"), 1, "psoGenerations1 is ten (line 23)"},
      {"generations -5", set("psoGenerations1:", "-5"), 1, "psoGenerations1 is -5; a stage runs 0 or more"},
      {"radius twelve", set("initialEyeRadii:", "12 twelve 12"), 1, "initialEyeRadii B is twelve (line 17)"},
      {"objFuncPercentage nan", set("objFuncPercentage:", "nan"), 1, "objFuncPercentage is nan (line 26)"},
      {"objFuncPercentage 0", set("objFuncPercentage:", "0"), 1, "objFuncPercentage is 0; it must lie above 0"},
      {"field of view 1e308", set("camera1FOV:", "1e308"), 1, "camera1FOV is 1e308 (line 15)"},
      {"field of view 180", set("camera2FOV:", "180"), 1, "camera2FOV is 180; a field of view must lie between"},
      {"lens distance -inf", set("lensToCorneaDistRefImg:", "-inf"), 1, "lensToCorneaDistRefImg is -inf (line 18)"},
      {"particles beyond int", set("psoParticles1:", "99999999999"), 1,
       "psoParticles1 is 99999999999 (line 24); it lies beyond the integer range"},
      {"stage lines left in", set("psoStages:", "0"), 1, "expected objFuncPercentage, found psoGenerations1: (line 23)"},
      {"deleted line",
       [](Lines& lines, const std::filesystem::path&) { lines.erase(lines.begin() + 15); }, 1,
       "expected camera2FOV, found initialEyeRadii: (line 16)"},
      {"comments in the file",
       [](Lines& lines, const std::filesystem::path&) { lines = {kCommentedConfiguration}; }, 1,
       "initialTestImage is and (line 1); it has no leading number"},
      {"random bytes", [](Lines& lines, const std::filesystem::path&) { lines = {randomBytes(4096)}; }, 1,
       "Configuration error in run.cfg: "},
      {"a folder as configuration", [](Lines&, const std::filesystem::path&) {}, 1,
       " --(!) Error reading images: it is a folder, not a configuration file", "images"},
      {"absolute output folder", set("outputFolder:", "/tmp/veldor_runs"), 1,
       "Cannot create the output folder images//tmp/veldor_runs: No such file or directory (outputFolder names a "
       "folder inside imageFolder)"},
      {"batch beyond the images", set("simultaneousTestImages:", "10"), 1,
       "Error reading images/img3.png: the file is missing (test image 3, in the batch of test images 1 to 10)"},
      {"cut test image",
       [](Lines&, const std::filesystem::path& folder) {
         std::ifstream in(folder / "images/img2.png", std::ios::binary);
         const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream(folder / "images/img2.png", std::ios::binary | std::ios::trunc) << bytes.substr(0, 300);
       },
       1, "Error reading images/img2.png: it ends before the PNG end chunk (IEND): the file is cut short (test image 2)"},
      {"angleStep too fine for the memory", set("angleStep:", "0.005"), 1,
       "Not enough memory for this run: angleStep 0.005 samples the eye surface at 1296072001 points"},
      {"empty point file",
       [](Lines&, const std::filesystem::path& folder) { std::ofstream(folder / "images/pts_img0_2.txt") << ""; }, 2,
       "Error: no correspondences between the reference image images/img0.png and the test image images/img2.png"},
      {"most points outside the image",
       [](Lines&, const std::filesystem::path& folder) { spoilPointFile(folder / "images/pts_img0_2.txt"); }, 2,
       "Error: the search never scored a pose for the test image images/img2.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchFolder folder;
    std::filesystem::create_directory(folder.path / "images");
    testing::writeRunInputs(folder.path / "images", 2);
    Lines lines = quickRunLines();
    c.spoil(lines, folder.path);
    folder.write("run.cfg", testing::joinLines(lines));
    const CliRun run = runProgram(folder.path, c.argument);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
    EXPECT_NE(run.output.find(c.phrase), std::string::npos) << run.output;
    const bool folderMade = std::filesystem::exists(folder.path / "images/out");
    EXPECT_EQ(folderMade, c.exitStatus != 1) << "an output folder only for a run that starts";
    if (c.exitStatus == 2) {
      EXPECT_TRUE(endsWith(run.output, "not registered (see the messages above)\n")) << run.output;
    }
  }
}

// A run whose disk fills up goes on, names every file it could not finish, leaves no partial file
// and ends with status 2 (a tmpfs of 64 KB; mounting it needs root).
TEST(CommandLine, AFullDiskRunNamesItsFilesAndEndsWithStatusTwo) {
  testing::ScratchFolder folder;
  testing::SmallDisk disk(64 * 1024);
  if (!disk.mounted) GTEST_SKIP() << disk.reason;
  std::filesystem::create_directory(folder.path / "images");
  testing::writeRunInputs(folder.path / "images", 2);
  std::vector<std::string> lines = quickRunLines();
  const std::string toDisk = std::filesystem::relative(disk.path, folder.path / "images").string();
  testing::setValue(lines, "outputFolder:", toDisk);
  testing::setValue(lines, "angleStep:", "0.5");
  testing::setValue(lines, "outputImageFloatPts:", "1");
  folder.write("run.cfg", testing::joinLines(lines));
  const CliRun run = runProgram(folder.path, "run.cfg");
  EXPECT_EQ(run.exitStatus, 2) << run.output;
  EXPECT_NE(run.output.find("output files could not be written completely (see the messages above)\n"),
            std::string::npos)
      << run.output;
  // Every file named is gone; every file left is whole (result lines end with " 0").
  int named = 0;
  const std::string marker = " --(!) Error writing ";
  for (std::size_t at = run.output.find(marker); at != std::string::npos; at = run.output.find(marker, at + 1)) {
    const std::size_t end = run.output.find('\n', at);
    const std::string path = run.output.substr(at + marker.size(), end - at - marker.size());
    EXPECT_FALSE(std::filesystem::exists(folder.path / path)) << path;
    ++named;
  }
  EXPECT_GT(named, 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path)) {
    if (!entry.is_regular_file() || entry.path().filename() == "filler") continue;
    EXPECT_GT(entry.file_size(), 0u) << entry.path();
    if (entry.path().string().find("results.txt") != std::string::npos) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) EXPECT_TRUE(endsWith(line, " 0")) << entry.path() << ": " << line;
    }
  }
}

// SIGTERM (and Ctrl-C) ends a run at once with 128 + the signal number and a line naming the folder
// it leaves incomplete: without execution_time.txt.
TEST(CommandLine, AnInterruptedRunSaysSoAndLeavesNoExecutionTime) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder.path / "images");
  testing::writeRunInputs(folder.path / "images", 2);
  std::vector<std::string> lines = quickRunLines();
  testing::setValue(lines, "psoGenerations1:", "100000000");  // far longer than the test waits
  folder.write("run.cfg", testing::joinLines(lines));
  const std::string output = (folder.path / "output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string binary = VELDOR_BINARY, argument = "run.cfg";
  char* arguments[] = {binary.data(), argument.data(), nullptr};
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELDOR_BINARY, &actions, nullptr, arguments, environ), 0);
  std::filesystem::current_path(previous);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until the search is under way: its first progress block is printed.
  std::string printed;
  for (int polls = 0; polls < 1200 && printed.find("Generation 1/") == std::string::npos; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(output);
    printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << printed;
  EXPECT_EQ(WEXITSTATUS(status), 143);
  std::ifstream in(output);
  printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("\n --(!) The run was interrupted (SIGTERM) and stopped before its end; images/out/"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find(" is incomplete (it has no execution_time.txt)\n"), std::string::npos) << printed;
  int runFolders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path / "images/out")) {
    ++runFolders;
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "config_parameters.cfg"));
    EXPECT_FALSE(std::filesystem::exists(entry.path() / "execution_time.txt"));
  }
  EXPECT_EQ(runFolders, 1);
}

TEST(CommandLine, OneArgumentNamesTheConfiguration) {
  testing::ScratchFolder folder;
  std::filesystem::create_directory(folder.path / "settings");
  folder.write("settings/run.cfg", testing::joinLines(testing::configLinesWithStages(1)));
  const CliRun run = runProgram(folder.path, "settings/run.cfg");
  expectEndMatchesStatus(run);
  EXPECT_NE(run.output.find("Config file to load: settings/run.cfg\n\n"), std::string::npos);
  EXPECT_NE(run.output.find("\tpsoStages:\t\t1\n"), std::string::npos);
  EXPECT_NE(run.output.find("\tCUDA GPU acceleration "), std::string::npos);
}

}  // namespace
}  // namespace veldor
