// How a run ends: the closing line of an incomplete run, the interruption line, and library failures
// explained in one sentence.

#include "app/interruption.h"
#include "app/library_failure.h"
#include "app/registration_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldor {
namespace {

TEST(RunOutcome, AnIncompleteRunSaysWhatIsMissing) {
  EXPECT_TRUE(RunSummary{}.complete());
  EXPECT_FALSE((RunSummary{1, 0}).complete());
  EXPECT_FALSE((RunSummary{0, 0, 1}).complete());
  EXPECT_EQ(incompleteRunMessage({1, 0}), " --(!) The run finished, but 1 test image was not registered (see the messages above)");
  EXPECT_EQ(incompleteRunMessage({0, 1}),
            " --(!) The run finished, but 1 output file could not be written completely (see the messages above)");
  EXPECT_EQ(incompleteRunMessage({2, 3}),
            " --(!) The run finished, but 2 test images were not registered and 3 output files could not be "
            "written completely (see the messages above)");
  EXPECT_EQ(incompleteRunMessage({0, 0, 1}),
            " --(!) The run finished, but the result of 1 test image is doubtful (see the messages above)");
  EXPECT_EQ(incompleteRunMessage({1, 2, 3}),
            " --(!) The run finished, but 1 test image was not registered, 2 output files could not be written "
            "completely and the results of 3 test images are doubtful (see the messages above)");
}

// 0 every test image registered and every output written; 2 a test image not registered or an output
// not written, whatever else; 3 every test image with a result, some doubtful.
TEST(RunOutcome, TheExitStatusFollowsTheWorstOutcome) {
  EXPECT_EQ(RunSummary{}.exitStatus(), 0);
  EXPECT_EQ((RunSummary{0, 0, 4}).exitStatus(), 3);
  EXPECT_EQ((RunSummary{1, 0, 4}).exitStatus(), 2);
  EXPECT_EQ((RunSummary{0, 1, 0}).exitStatus(), 2);
}

TEST(RunOutcome, AnInterruptionNamesTheIncompleteFolder) {
  EXPECT_EQ(interruptionMessage(SIGINT, ""), "\n --(!) The run was interrupted (SIGINT) and stopped before its end\n");
  EXPECT_EQ(interruptionMessage(SIGTERM, "data/runs/x"),
            "\n --(!) The run was interrupted (SIGTERM) and stopped before its end; data/runs/x is incomplete (it "
            "has no execution_time.txt)\n");
  holdInterruptions();  // without installed handlers it changes nothing
}

TEST(RunOutcome, LibraryFailuresBecomeOneSentence) {
  const auto failure = [](auto work) -> std::string {
    try {
      explainFailures("run PSO stage 1 with psoParticles1 99999999", work);
    } catch (const LibraryFailure& error) {
      return error.what();
    }
    return "(no failure)";
  };
  EXPECT_EQ(failure([] { throw std::bad_alloc(); }),
            "Could not run PSO stage 1 with psoParticles1 99999999: there is not enough memory.");
  EXPECT_EQ(failure([] { std::vector<double>(1).at(3); }).rfind("Could not run PSO stage 1 with psoParticles1 99999999: ", 0), 0u);
  EXPECT_EQ(failure([] { CV_Assert(1 + 1 == 3); }).rfind(
                "Could not run PSO stage 1 with psoParticles1 99999999: the image library failed (1 + 1 == 3 in ", 0),
            0u);
  EXPECT_EQ(failure([] {}), "(no failure)");
  EXPECT_EQ(explainFailures("add", [] { return 2 + 3; }), 5);
  // Bad input keeps its own message.
  EXPECT_THROW(explainFailures("load", [] { throw InputError("named"); }), InputError);
}

}  // namespace
}  // namespace veldor
