// The program as its users start it: from a folder, with zero, one or two arguments.

#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
