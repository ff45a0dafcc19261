/*
 * Tests validateConfiguration against a record read from the two-stage fixture. First, boundary
 * values that must pass are set on fresh copies. Then single settings are spoiled, and each must
 * be refused with an InputError. That error's text is "Configuration error in run.cfg: " followed
 * by the exact expected message. Every case starts from a new validConfig(), so no spoiled setting
 * carries over into another case.
 */
#include "app/config_check.h"

#include "io/config_reader.h"
#include "geometry/input_error.h"
#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace veldor {
namespace {

// The two-stage fixture as a record, ready to be spoiled one setting at a time.
RunConfig validConfig() {
  // The fixture lines are parsed as though read from a file named run.cfg, stamped with kStamp.
  std::istringstream in(testing::joinLines(testing::twoStageConfigLines()));
  // Whatever the reader echoes is collected here and then dropped; only the filled record matters.
  std::ostringstream echo;
  RunConfig config;
  readConfigurationStream(in, "run.cfg", config, echo, testing::kStamp);
  return config;
}

TEST(ConfigCheck, AcceptsAUsableConfiguration) {
  EXPECT_NO_THROW(validateConfiguration(validConfig(), "run.cfg"));
  RunConfig noStages = validConfig();
  // With no stages running, an empty particle list must pass, so no stage settings are checked at
  // all.
  noStages.psoStages = 0;
  noStages.psoParticles = {};
  EXPECT_NO_THROW(validateConfiguration(noStages, "run.cfg"));
  RunConfig unusedStage = validConfig();
  unusedStage.psoStages = 1;
  unusedStage.psoParticles[1] = 0;  // stage 2 does not run
  // A negative generation count is also ignored for a stage beyond psoStages, as is the zero
  // particle count above.
  unusedStage.psoGenerations[1] = -1;
  EXPECT_NO_THROW(validateConfiguration(unusedStage, "run.cfg"));
  RunConfig edges = validConfig();
  // objFuncPercentage's upper bound 1 is inclusive, unlike its lower bound 0.
  edges.objFuncPercentage = 1.0f;
  edges.swarms = 1;
  edges.psoGenerations[0] = 0;
  // 179.5 sits just inside the field-of-view range, whose 180 end is excluded.
  edges.camera1FOV = 179.5f;
  edges.angleStep = 17.95f;  // ten samples across the field of view
  edges.initialTestImage = 2147483647;  // the last index, one test image per batch
  // A descending range is allowed. With one image per batch, index 2147483647 reads only itself
  // and cannot run past the largest index.
  edges.finalTestImage = 2147483646;
  EXPECT_NO_THROW(validateConfiguration(edges, "run.cfg"));
  // angleStep is only the registered images' sampling: without them any positive step will do.
  RunConfig coarse = validConfig();
  // All three ray-traced outputs are off here: the fixture already sets outputSphereFloatPts and
  // outputImageFloatPts to 0.
  coarse.angleStep = 200.0f;
  coarse.outputOptions.outputProjectedImage = false;
  EXPECT_NO_THROW(validateConfiguration(coarse, "run.cfg"));
  // One test image may use the shared folder with its fixed names and point file.
  RunConfig shared = validConfig();
  shared.genericFolderName = true;
  // The range 1 to 1 holds a single test image, so the shared names and point file cannot collide.
  shared.finalTestImage = 1;
  EXPECT_NO_THROW(validateConfiguration(shared, "run.cfg"));
}

TEST(ConfigCheck, RejectsSettingsARunCannotUse) {
  // Each case pairs a change to a valid record with the message expected after the prefix.
  struct Case {
    std::function<void(RunConfig&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {[](RunConfig& c) { c.psoStages = 11; }, "psoStages is 11; at most 10 stages are supported"},
      {[](RunConfig& c) { c.psoParticles[1] = 0; }, "psoParticles2 is 0; a stage needs at least 1 particle"},
      {[](RunConfig& c) { c.psoParticles[0] = -5; }, "psoParticles1 is -5; a stage needs at least 1 particle"},
      {[](RunConfig& c) { c.angleStep = 0.0f; }, "angleStep is 0; it must be greater than 0"},
      {[](RunConfig& c) { c.angleStep = -0.5f; }, "angleStep is -0.5; it must be greater than 0"},
      {[](RunConfig& c) { c.angleStep = std::nanf(""); }, "angleStep is nan; it must be greater than 0"},
      {[](RunConfig& c) { c.simultaneousTestImages = 0; },
       "simultaneousTestImages is 0; at least 1 test image per batch is needed"},
      {[](RunConfig& c) {
         // Zeroing psoStages as well shows that the batch-size check still fires when no stage
         // runs.
         c.psoStages = 0;
         c.simultaneousTestImages = -3;
       },
       "simultaneousTestImages is -3; at least 1 test image per batch is needed"},
      {[](RunConfig& c) {
         c.finalTestImage = 2147483647;
         // The last batch starts at 2147483647 and reads one more index, 2147483647 + 1 =
         // 2147483648, which exceeds the int range.
         c.simultaneousTestImages = 2;
       },
       "finalTestImage is 2147483647; with simultaneousTestImages 2 its batch reads test image 2147483648, beyond "
       "the largest index 2147483647"},
      {[](RunConfig& c) {
         c.initialTestImage = 2147483640;  // the range given in descending order
         // Nine images from 2147483640 read indices 2147483640 to 2147483648. The start of the
         // range is checked too, even though finalTestImage (4) is lower.
         c.simultaneousTestImages = 9;
       },
       "initialTestImage is 2147483640; with simultaneousTestImages 9 its batch reads test image 2147483648, beyond "
       "the largest index 2147483647"},
      {[](RunConfig& c) { c.angleStep = 5.0f; },
       "angleStep is 5; the registered images sample the eye every 5 degrees, fewer than 10 samples across camera1FOV "
       "45.7 degrees, and would be all but empty; use at most 4.57 (or turn off outputProjectedImage, "
       "outputSphereFloatPts and outputImageFloatPts)"},
      {[](RunConfig& c) { c.outputOptions.outputControlPts = 3; },
       "outputControlPts is 3; it must be 0 (none), 1 (read from the controlPts files) or 2 (found automatically)"},
      {[](RunConfig& c) { c.outputOptions.outputControlPts = -1; },
       "outputControlPts is -1; it must be 0 (none), 1 (read from the controlPts files) or 2 (found automatically)"},
      {[](RunConfig& c) { c.genericFolderName = true; },
       "genericFolderName is 1; every test image then reads its correspondences from data/manual_points_1_2.txt, so "
       "test images 1 to 4 would all be registered from the same points: register one test image per run, or set "
       "genericFolderName 0"},
      {[](RunConfig& c) {
         c.genericFolderName = true;
         // With the point file off, the conflict reported is the shared output file names rather
         // than the shared correspondences of the case above.
         c.externalRegistrPts = false;
         c.finalTestImage = 1;
         // Batches of two from image 1 cover test images 1 and 2, so a single-image range is not
         // enough.
         c.simultaneousTestImages = 2;
       },
       "genericFolderName is 1; every test image's registered image is then written as Result/Projected_2.png (its "
       "point lists as Projected_2.txt and Raytracing_2.txt), so test images 1 to 2 would overwrite each other's: "
       "register one test image per run, or set genericFolderName 0"},
      {[](RunConfig& c) { c.swarms = 0; }, "swarms is 0; at least 1 swarm run is needed"},
      {[](RunConfig& c) { c.swarms = -1; }, "swarms is -1; at least 1 swarm run is needed"},
      {[](RunConfig& c) { c.psoGenerations[1] = -5; }, "psoGenerations2 is -5; a stage runs 0 or more generations"},
      {[](RunConfig& c) { c.camera1FOV = 0.0f; },
       "camera1FOV is 0; a field of view must lie between 0 and 180 degrees (both excluded)"},
      {[](RunConfig& c) { c.camera1FOV = 180.0f; },
       "camera1FOV is 180; a field of view must lie between 0 and 180 degrees (both excluded)"},
      {[](RunConfig& c) { c.camera2FOV = -45.0f; },
       "camera2FOV is -45; a field of view must lie between 0 and 180 degrees (both excluded)"},
      {[](RunConfig& c) { c.initialEyeRadii.at<float>(1) = 0.0f; },
       "initialEyeRadii B is 0; an eye radius must be greater than 0"},
      {[](RunConfig& c) { c.initialEyeRadii.at<float>(2) = -12.0f; },
       "initialEyeRadii C is -12; an eye radius must be greater than 0"},
      {[](RunConfig& c) { c.lensToCorneaDistRefImg = 0.0f; }, "lensToCorneaDistRefImg is 0; it must be greater than 0"},
      {[](RunConfig& c) { c.objFuncPercentage = 0.0f; }, "objFuncPercentage is 0; it must lie above 0 and at most 1"},
      {[](RunConfig& c) { c.objFuncPercentage = 20.0f; }, "objFuncPercentage is 20; it must lie above 0 and at most 1"},
      {[](RunConfig& c) { c.objFuncPercentage = std::nanf(""); },
       "objFuncPercentage is nan; it must lie above 0 and at most 1"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the expected message, so the failing case can be identified.
    SCOPED_TRACE(c.message);
    RunConfig config = validConfig();
    c.spoil(config);
    // ADD_FAILURE is non-fatal, so the loop goes on to the remaining cases after an accepted one.
    try {
      validateConfiguration(config, "run.cfg");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& error) {
      // The whole text is compared, including the file-name prefix the validator adds.
      EXPECT_EQ(std::string(error.what()), std::string("Configuration error in run.cfg: ") + c.message);
    }
  }
}

}  // namespace
}  // namespace veldor
