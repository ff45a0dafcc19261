// The run's settings handed to the registration: every stage with its generations, particles and box,
// the refinement's box the first stage's, the lens, the seed.
#include "app/run_options.h"

#include "io/config_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace veldor {
namespace {

// One configuration sets every field the mapping carries over. The two stages differ in
// generations, particles and first range, so a swap of stages would show.
TEST(RunOptions, TheRegistrationTakesEveryStageAndTheLensOfTheRun) {
  RunConfig config;
  config.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12, 11, 10);
  config.ransacInitialization = true;
  config.objFuncPercentage = 0.8f;
  config.swarms = 2;
  config.psoStages = 2;
  config.psoGenerations = {150, 70};
  config.psoParticles = {400, 90};
  config.searchSpaceRange[0][0] = makeSearchRange(4.0f);
  config.searchSpaceRange[1][0] = makeSearchRange(0.4f);
  config.poseRefinement = true;
  config.hasLensDistortion = true;
  config.lensDistortion = -0.05f;
  config.lensDistortionK2 = 0.02f;
  config.lensCoefficients = 2;
  config.chooseLensPerCamera = true;
  config.hasRandomSeed = true;
  config.randomSeed = 7;
  config.genericFolderName = true;
  std::ostringstream progress;
  // The progress stream is passed by address so the options can be checked for holding that same
  // stream.
  const RegistrationOptions options = registrationOptions(config, {}, &progress);
  EXPECT_EQ(options.validate(), "");
  ASSERT_EQ(options.search.stages.size(), 2u);
  EXPECT_EQ(options.search.stages[1].generations, 70);
  EXPECT_EQ(options.search.stages[1].particles, 90);
  // Stage 1 keeps its own range (0.4), while the refinement below takes stage 0's range (4.0).
  EXPECT_EQ(options.search.stages[1].ranges[0].upperBound, config.searchSpaceRange[1][0].upperBound);
  EXPECT_EQ(options.refinement.ranges[0].upperBound, config.searchSpaceRange[0][0].upperBound);
  EXPECT_EQ(options.search.swarms, 2);
  // objFuncPercentage feeds the kept fraction of both the search and RANSAC.
  EXPECT_EQ(options.search.keptFraction, 0.8f);
  EXPECT_EQ(options.ransac.keptFraction, 0.8f);
  EXPECT_FALSE(options.search.printProgress);  // genericFolderName
  EXPECT_TRUE(options.ransac.enabled);
  EXPECT_TRUE(options.refinement.enabled);
  EXPECT_TRUE(options.lens.known);
  EXPECT_DOUBLE_EQ(options.lens.knownLens.k2, static_cast<double>(0.02f));
  EXPECT_EQ(options.lens.coefficients, 2);
  EXPECT_TRUE(options.lens.choosePerCamera);
  // With hasRandomSeed set, randomSeed 7 becomes an engaged optional seed.
  EXPECT_EQ(options.seed, std::optional<std::uint32_t>(7));
  // The options hold the caller's stream itself, compared by address.
  EXPECT_EQ(options.progress, &progress);
  // An infinity-norm difference of 0 means all three radii match exactly.
  EXPECT_EQ(cv::norm(options.initialEyeRadii, config.initialEyeRadii, cv::NORM_INF), 0.0);
}

// The library's options for fundus photographs are those of the configuration README recommends.
TEST(RunOptions, TheFundusPhotographOptionsAreThoseOfTheRecommendedConfiguration) {
  RunConfig config;
  std::ostringstream echo;
  // echo collects what reading the example configuration prints, keeping the test's output quiet.
  readConfiguration(std::string(VELDOR_SOURCE_DIR) + "/examples/real-45deg.cfg", config, echo, "time");
  // No progress stream is passed; only the numeric options are compared.
  const RegistrationOptions read = registrationOptions(config, {}, nullptr);
  const RegistrationOptions library = fundusPhotographOptions();
  EXPECT_EQ(cv::norm(read.initialEyeRadii, library.initialEyeRadii, cv::NORM_INF), 0.0);
  EXPECT_EQ(read.ransac.enabled, library.ransac.enabled);
  ASSERT_EQ(read.search.stages.size(), library.search.stages.size());
  // Each stage is compared range by range over every pose dimension. The streamed s and d name the
  // failing stage and dimension.
  for (std::size_t s = 0; s < read.search.stages.size(); ++s) {
    EXPECT_EQ(read.search.stages[s].generations, library.search.stages[s].generations);
    EXPECT_EQ(read.search.stages[s].particles, library.search.stages[s].particles);
    for (int d = 0; d < kPoseDimensions; ++d) {
      EXPECT_EQ(read.search.stages[s].ranges[d].upperBound, library.search.stages[s].ranges[d].upperBound) << s << d;
    }
  }
  EXPECT_EQ(read.search.swarms, library.search.swarms);
  EXPECT_EQ(read.search.keptFraction, library.search.keptFraction);
  EXPECT_EQ(read.refinement.enabled, library.refinement.enabled);
  EXPECT_EQ(read.lens.known, library.lens.known);
  EXPECT_EQ(read.lens.coefficients, library.lens.coefficients);
  EXPECT_EQ(read.lens.perCamera, library.lens.perCamera);
  EXPECT_EQ(read.seed, library.seed);
}

}  // namespace
}  // namespace veldor
