/*
 * Tests the application's start-up steps. These are choosing the configuration path from the
 * arguments and building RegistrationApp, which reads and validates the file before printing the
 * CUDA report. They also cover both CUDA reports, lowering the process priority, and the start and
 * closing banners. kFound and kNotFound are the exact reports, shared by the detection test and
 * the construction tests.
 */
#include "app/registration_app.h"

#include "app/banners.h"
#include "app/command_line.h"
#include "app/cuda_detection.h"
#include "app/process_priority.h"
#include "geometry/input_error.h"
#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

namespace veldor {
namespace {

const char* const kNotFound =
    "\tCUDA GPU compatible card not found\n\tminimum CUDA Compute Capability 3.0 required\n"
    "\tCUDA GPU acceleration DISABLED\n\tOpenMP CPU acceleration ENABLED\n\n";
const char* const kFound = "\tCUDA GPU compatible card found\n\tCUDA GPU acceleration ENABLED\n\n";

// No argument falls back to config.cfg, while an empty argument or two arguments give "".
TEST(CommandLine, ChoosesTheConfigurationPath) {
  const char* none[] = {"veldor"};
  const char* one[] = {"veldor", "runs/a.cfg"};
  const char* empty[] = {"veldor", ""};
  const char* two[] = {"veldor", "a.cfg", "b.cfg"};
  EXPECT_EQ(chooseConfigPath(1, none), "config.cfg");
  EXPECT_EQ(chooseConfigPath(2, one), "runs/a.cfg");
  EXPECT_EQ(chooseConfigPath(2, empty), "");
  EXPECT_EQ(chooseConfigPath(3, two), "");
}

TEST(RegistrationApp, ReadsTheConfigurationThenDetectsDevices) {
  testing::ScratchFolder folder;
  const std::string path = folder.write("run.cfg", testing::joinLines(testing::twoStageConfigLines()));
  std::ostringstream out;
  RegistrationApp app(path, out);
  EXPECT_EQ(app.configPath, path);
  EXPECT_EQ(app.config.psoStages, 2);
  // The base name joins the fixture's imageFolder (data) and outputFolder (runs).
  EXPECT_EQ(app.config.outputBaseName, "data/runs");
  const std::string text = out.str();
  // Which report appears depends on the machine, so the expected text follows app.cudaAvailable.
  const std::string report = app.cudaAvailable ? kFound : kNotFound;
  ASSERT_GE(text.size(), report.size());
  EXPECT_EQ(text.substr(text.size() - report.size()), report);
  EXPECT_EQ(text.rfind("Config file to load: " + path + "\n\n", 0), 0u);
  // Construction creates nothing: the folders belong to the run.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST(RegistrationApp, StopsOnARejectedSettingBeforeDetection) {
  testing::ScratchFolder folder;
  std::vector<std::string> lines = testing::twoStageConfigLines();
  // The label includes its colon, since setValue matches the label followed by a space.
  testing::setValue(lines, "angleStep:", "0");
  const std::string path = folder.write("run.cfg", testing::joinLines(lines));
  std::ostringstream out;
  try {
    RegistrationApp app(path, out);
    FAIL() << "accepted an angleStep of 0";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Configuration error in " + path + ": angleStep is 0; it must be greater than 0");
  }
  // Validation throws during construction, so device detection is never reached.
  EXPECT_EQ(out.str().find("CUDA GPU"), std::string::npos);
}

TEST(CudaDetection, PrintsEitherReport) {
  std::ostringstream found, notFound;
  printCudaDetection(true, found);
  printCudaDetection(false, notFound);
  EXPECT_EQ(found.str(), kFound);
  EXPECT_EQ(notFound.str(), kNotFound);
}

TEST(ProcessPriority, RunsBelowNormalAndNeverRaisesIt) {
  lowerProcessPriority();
  // Only a lower bound is checked, because the niceness may already have been higher.
  EXPECT_GE(getpriority(PRIO_PROCESS, 0), kBelowNormalNiceness);
  ASSERT_EQ(setpriority(PRIO_PROCESS, 0, kBelowNormalNiceness + 5), 0);
  lowerProcessPriority();
  // A second call on a process that is already lower leaves its niceness as it was.
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), kBelowNormalNiceness + 5);
}

TEST(Banners, FrameTheirTextWithRules) {
  // Both banners start and end with a rule of 34 equals signs.
  const std::string rule(34, '=');
  std::ostringstream start, closing;
  printStartBanner(start);
  printClosingBanner(closing);
  EXPECT_EQ(start.str().rfind("\n" + rule + "\n\nVELDOR 1.0.0\n\n", 0), 0u);
  EXPECT_NE(start.str().find("\n\nAuthors:\n\t"), std::string::npos);
  // The start banner ends with a newline, the rule and two more newlines.
  EXPECT_EQ(start.str().substr(start.str().size() - rule.size() - 3), "\n" + rule + "\n\n");
  EXPECT_EQ(closing.str().rfind("\n" + rule + "\n\n", 0), 0u);
  EXPECT_EQ(closing.str().substr(closing.str().size() - rule.size() - 3), "\n" + rule + "\n\n");
}

}  // namespace
}  // namespace veldor
