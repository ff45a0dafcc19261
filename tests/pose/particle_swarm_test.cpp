// One PSO stage: start poses, reports, progress blocks, seeds, coupled swarms, device scoring, and a
// two-stage search that finds a known pose.
#include "pose/particle_swarm.h"

#include "geometry/matrix_text.h"
#include "geometry/projection.h"
#include "geometry/ray_ellipsoid.h"
#include "synth/synthetic_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace veldor {
namespace {

using testing::makeSyntheticCase;
using testing::symmetricBox;

// Every swarm starts from this pose: no motion and a spherical eye of radius 12.
const PoseParameters kStart{0, 0, 0, 0, 0, 0, 12, 12, 12, 0, 0, 0};
const PoseParameters kTruth{0.3f, -0.2f, 0.4f, 2.0f, -1.5f, 1.0f, 12.2f, 11.9f, 12.1f, 0.0f, 0.0f, 0.0f};

// The configured boxes of stage 0 (wide) and 1 (narrow), centred on zero.
PoseBox stageBox(int stage) {
  // Half widths per dimension: 2 for translation, 10 for rotation, 1 for the radii and 10 for the
  // eye's rotation; the narrow box shrinks each of them.
  const float wide[kPoseDimensions] = {2, 2, 2, 10, 10, 10, 1, 1, 1, 10, 10, 10};
  const float narrow[kPoseDimensions] = {0.4f, 0.4f, 0.4f, 2, 2, 2, 0.4f, 0.4f, 0.4f, 4, 4, 4};
  PoseBox box{};
  for (int d = 0; d < kPoseDimensions; ++d) box[d] = makeSearchRange(stage == 0 ? wide[d] : narrow[d]);
  return box;
}

// A context of n generated correspondences per swarm, with the boxes of stage `stage` around `poses`.
ObjectiveContext stageContext(int n, const std::vector<EyePose>& poses, float objFuncPercentage, int stage = 0) {
  // Swarm k gets its own synthetic case of kTruth with seed 30 + k; only its first camera and
  // images are kept, and the case's own box is replaced by the stage ranges built around the start
  // poses.
  ObjectiveContext context;
  for (std::size_t k = 0; k < poses.size(); ++k) {
    auto synthetic = makeSyntheticCase(n, kTruth, symmetricBox(1, 1, 1, 1), objFuncPercentage, 30 + k);
    context.cameras.push_back(synthetic.context.cameras[0]);
    context.referenceImages.push_back(synthetic.context.referenceImages[0]);
    context.testImages.push_back(synthetic.context.testImages[0]);
    // Image numbers 3, 4, … are the ones the progress lines must name.
    context.testImages.back().imageNumber = 3 + static_cast<int>(k);
  }
  // The kept fraction is set again on the new context, since it starts from default options.
  context.options.keptFraction = objFuncPercentage;
  context.ranges = buildStageRanges(poses, stageBox(stage));
  return context;
}

std::vector<EyePose> startPoses(int count, const PoseParameters& values = kStart) {
  // A score and an error of 50000 make an untouched pose easy to recognise afterwards.
  return std::vector<EyePose>(static_cast<std::size_t>(count), poseFromParameters(values, 50000.0, 50000.0f));
}

PsoSettings quietSettings(std::ostream& out, std::uint32_t seed = 17) {
  PsoSettings settings;
  // Runs given the same seed replay exactly; a different seed gives a different search.
  settings.seedSource = fixedSeeds({seed, seed + 1});
  settings.backend = ScoringBackend::Cpu;
  settings.output = &out;
  return settings;
}

// The search resumes one character past each match, so overlapping occurrences are counted too.
int countOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RunPsoStage, ZeroGenerationsChangeNothing) {
  std::vector<EyePose> poses = startPoses(1);
  const ObjectiveContext context = stageContext(20, poses, 0.9f);
  std::ostringstream out;
  // With zero generations, poses, scores and errors keep their start values and nothing is
  // printed.
  runPsoStage(context, 0, 10, poses, "1/2", "1/1", quietSettings(out));
  EXPECT_EQ(poseParameters(poses[0]), kStart);
  EXPECT_EQ(poses[0].score, 50000.0);
  EXPECT_EQ(poses[0].error, 50000.0f);
  EXPECT_TRUE(out.str().empty());
}

TEST(RunPsoStage, RejectsAnEmptySwarmAndAMismatchedContext) {
  std::vector<EyePose> poses = startPoses(1);
  const ObjectiveContext context = stageContext(20, poses, 0.9f);
  std::ostringstream out;
  // A swarm of zero or negative particles is rejected, as is a pose list whose length does not
  // match the context's swarm count.
  for (int particles : {0, -3}) {
    EXPECT_THROW(runPsoStage(context, 5, particles, poses, "1/1", "1/1", quietSettings(out)), std::invalid_argument);
  }
  std::vector<EyePose> twoPoses = startPoses(2);
  EXPECT_THROW(runPsoStage(context, 5, 10, twoPoses, "1/1", "1/1", quietSettings(out)), std::invalid_argument);
}

TEST(RunPsoStage, PrintsProgressAfterTheFirstEveryFiftiethAndTheLastGeneration) {
  std::vector<EyePose> poses = startPoses(2);
  ObjectiveContext context = stageContext(30, poses, 0.9f);
  std::ostringstream out;
  // The fifth argument labels the stage and the sixth the swarm, while progressBlock takes the
  // swarm label before the stage label.
  runPsoStage(context, 120, 8, poses, "1/3", "2/4", quietSettings(out));
  const std::string text = out.str();
  for (int g : {1, 50, 100, 120}) {
    for (int image : {3, 4}) {
      const std::string line = "Image " + std::to_string(image) + ": Swarm 2/4 - PSO Stage 1/3 - Generation " +
                               std::to_string(g) + "/120\n";
      EXPECT_EQ(countOccurrences(text, line), 1) << line;
    }
  }
  // Blocks follow generations 1, 50, 100 and 120 for each of the two images: 4 × 2 = 8.
  EXPECT_EQ(countOccurrences(text, "Generation "), 8);
  // The last block shows the final poses.
  EXPECT_NE(text.find(progressBlock(4, "2/4", "1/3", 120, 120, poses[1])), std::string::npos);

  // With printProgress off, the same run prints nothing at all.
  context.options.printProgress = false;
  std::ostringstream quiet;
  runPsoStage(context, 120, 8, poses, "1/3", "2/4", quietSettings(quiet));
  EXPECT_TRUE(quiet.str().empty());
}

TEST(RunPsoStage, ProgressBlockText) {
  // The score prints with the stream's default six significant digits (0.0123456789 becomes
  // 0.0123457), whole values print without decimals, and a blank line ends the block.
  const EyePose pose = poseFromParameters({0.5f, -1, 2, 3, 4, 5, 12, 11.5f, 13, 0, 0.25f, -7}, 0.0123456789, 0.0f);
  EXPECT_EQ(progressBlock(3, "1/2", "2/3", 50, 120, pose),
            "Image 3: Swarm 1/2 - PSO Stage 2/3 - Generation 50/120\n"
            "\tBest Score: 0.0123457\n"
            "\tTranslation: [0.5, -1, 2]\n"
            "\tRotation: [3, 4, 5]\n"
            "\tRadius: [12, 11.5, 13]\n"
            "\tEllipsoid Rotation: [0, 0.25, -7]\n\n");
}

TEST(RunPsoStage, FixedSeedsReplayExactly) {
  std::vector<EyePose> first = startPoses(1), second = startPoses(1), other = startPoses(1);
  const ObjectiveContext context = stageContext(40, first, 0.9f);
  std::ostringstream out;
  runPsoStage(context, 15, 30, first, "1/1", "1/1", quietSettings(out, 5));
  runPsoStage(context, 15, 30, second, "1/1", "1/1", quietSettings(out, 5));
  runPsoStage(context, 15, 30, other, "1/1", "1/1", quietSettings(out, 6));
  EXPECT_EQ(poseParameters(first[0]), poseParameters(second[0]));
  EXPECT_EQ(first[0].score, second[0].score);
  // The search leaves the error at 0, replacing the start value of 50000.
  EXPECT_EQ(first[0].error, 0.0f);
  EXPECT_NE(poseParameters(first[0]), poseParameters(other[0]));
}

TEST(RunPsoStage, CoupledSwarmsShareScoresAndTheFirstSwarmsEyeShape) {
  std::vector<EyePose> poses = startPoses(2);
  const ObjectiveContext context = stageContext(40, poses, 0.9f);
  std::ostringstream out;
  runPsoStage(context, 10, 40, poses, "1/1", "1/1", quietSettings(out));
  EXPECT_EQ(poses[0].score, poses[1].score);
  const PoseParameters first = poseParameters(poses[0]), second = poseParameters(poses[1]);
  // Dimensions 6 to 11 (radii and eye rotation) come from the first swarm; the six motion
  // dimensions must differ in at least one place.
  for (int d = 6; d < kPoseDimensions; ++d) EXPECT_EQ(first[d], second[d]) << d;
  bool ownMotion = false;
  for (int d = 0; d < 6; ++d) ownMotion = ownMotion || first[d] != second[d];
  EXPECT_TRUE(ownMotion);
}

TEST(RunPsoStage, WithoutCorrespondencesTheStageEndsOnTheStartPoses) {
  // Translation Z of 15 also puts the start outside the fixed box (normalised Z = 2).
  PoseParameters lost = kStart;
  lost[2] = 15.0f;
  std::vector<EyePose> poses = startPoses(1, lost);
  const ObjectiveContext context = stageContext(0, poses, 0.9f);
  // A normalised value of 2 lies outside [0, 1], so the start pose is not inside the box.
  EXPECT_EQ(normaliseParameter(context.ranges[0], 2, 15.0f), 2.0f);
  std::ostringstream out;
  runPsoStage(context, 3, 10, poses, "1/1", "1/1", quietSettings(out));
  EXPECT_EQ(poseParameters(poses[0]), lost);
  // The score is reset to kInitialScore, not left at the start's 50000, even though the pose is
  // unchanged.
  EXPECT_EQ(poses[0].score, static_cast<double>(kInitialScore));
}

TEST(RunPsoStage, ASwarmWithoutCorrespondencesDoesNotFreezeItsBatch) {
  std::vector<EyePose> poses = startPoses(2);
  ObjectiveContext context = stageContext(40, poses, 0.9f);
  // Zero rows with the usual four columns empties swarm 1 but keeps its matrix shape.
  context.referenceImages[1].sensorPoints = cv::Mat(0, 4, CV_32F);
  context.testImages[1].sensorPoints = cv::Mat(0, 4, CV_32F);
  std::ostringstream out;
  for (const ScoringBackend backend : {ScoringBackend::Cpu, ScoringBackend::EmulatedDevice}) {
    std::vector<EyePose> searched = poses;
    PsoSettings settings = quietSettings(out);
    settings.backend = backend;
    runPsoStage(context, 5, 20, searched, "1/1", "1/1", settings);
    // The first image is still searched and scored by its own correspondences alone.
    EXPECT_TRUE(std::isfinite(searched[0].score));
    EXPECT_LT(searched[0].score, static_cast<double>(kInitialScore));
  }
}

TEST(RunPsoStage, EmulatedDeviceNormalisesByTheCorrespondenceCount) {
  const float percentage = 0.9f;
  std::vector<EyePose> cpu = startPoses(1), device = startPoses(1);
  const ObjectiveContext context = stageContext(100, cpu, percentage);
  std::ostringstream out;
  PsoSettings settings = quietSettings(out);
  runPsoStage(context, 1, 50, cpu, "1/1", "1/1", settings);
  settings.backend = ScoringBackend::EmulatedDevice;
  runPsoStage(context, 1, 50, device, "1/1", "1/1", settings);
  // The same trimmed sum divided by 100 instead of by keptCount(100, 0.9f) = 90 gives 0.9 times
  // the score, with a tolerance of 0.1 %.
  EXPECT_NEAR(device[0].score, percentage * cpu[0].score, 1e-3 * cpu[0].score);
}

// Pixels of the test image mapped through a pose onto its eye and into the reference image.
cv::Mat testPixelsInReference(const EyePose& pose, const ObjectiveContext& context) {
  RegistrationCase registrationCase;
  registrationCase.pose = pose;
  registrationCase.camera = context.cameras[0];
  registrationCase.referenceSensorPoints = context.referenceImages[0].sensorPoints;
  registrationCase.testSensorPoints = context.testImages[0].sensorPoints;
  // The second element holds the points where the test rays hit the eye; they are projected into
  // the image of camera 0, which both images share.
  const cv::Mat hits = backProjectCorrespondences(registrationCase).second;
  const CameraModel& camera = context.cameras[0];
  return projectToImage(hits, camera.rotation, camera.centre, camera, camera.rows, camera.cols);
}

TEST(RunPsoStage, TwoStagesFindAKnownPose) {
  std::vector<EyePose> poses = startPoses(1);
  std::ostringstream out;
  // Seed 30 matches swarm 0 of stageContext (30 + k with k = 0), so these reference pixels line up
  // row by row with the correspondences the search fits.
  auto truthCase = makeSyntheticCase(120, kTruth, symmetricBox(1, 1, 1, 1), 1.0f, 30);
  for (int stage = 0; stage < 2; ++stage) {
    // Stage 1 uses the narrow box, rebuilt around the poses stage 0 left behind.
    const ObjectiveContext context = stageContext(120, poses, 1.0f, stage);
    runPsoStage(context, 150, 1500, poses, std::to_string(stage + 1) + "/2", "1/1", quietSettings(out, 9));
  }
  EXPECT_LT(poses[0].score, 0.005) << out.str().substr(out.str().size() - 400);
  const cv::Mat mapped = testPixelsInReference(poses[0], truthCase.context);
  double worst = 0.0;
  for (int i = 0; i < mapped.rows; ++i) {
    const double dx = mapped.at<float>(i, 0) - truthCase.referencePixels.at<float>(i, 0);
    const double dy = mapped.at<float>(i, 1) - truthCase.referencePixels.at<float>(i, 1);
    worst = std::max(worst, std::hypot(dx, dy));
  }
  // Every test pixel, mapped through the found pose, must land within 1 px of its true reference
  // pixel.
  EXPECT_LT(worst, 1.0) << "score " << poses[0].score;
}

}  // namespace
}  // namespace veldor
