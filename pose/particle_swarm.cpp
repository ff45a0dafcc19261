/*
 * Runs one particle-swarm stage with one swarm per start pose. Each swarm starts at its pose
 * normalised into its own search box and is seeded separately. In each generation a shared score
 * array is cleared, StageScoring adds every swarm's scores into it, and each swarm is updated with
 * that same total, so particle i of all swarms is ranked as one. After each generation the poses
 * are rewritten from the swarms' bests. Swarm 0 supplies the shape for every pose.
 */
#include "pose/particle_swarm.h"

#include "geometry/matrix_text.h"
#include "pose/pose_parameters.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace veldor {

namespace {

// Generation interval between progress blocks.
constexpr int kProgressInterval = 50;

void checkStageInputs(const ObjectiveContext& context, int particleCount, const std::vector<EyePose>& poses) {
  if (particleCount < 1) {
    throw std::invalid_argument("runPsoStage: the particle count must be at least 1, got " +
                                std::to_string(particleCount));
  }
  const std::size_t swarms = poses.size();
  // Every context list must hold one entry per pose, because the stage later indexes them by swarm
  // number with unchecked [].
  if (context.ranges.size() != swarms || context.cameras.size() != swarms ||
      context.referenceImages.size() != swarms || context.testImages.size() != swarms) {
    throw std::invalid_argument("runPsoStage: " + std::to_string(swarms) +
                                " start poses but the objective context has " +
                                std::to_string(context.ranges.size()) + " search boxes, " +
                                std::to_string(context.cameras.size()) + " cameras, " +
                                std::to_string(context.referenceImages.size()) + " reference and " +
                                std::to_string(context.testImages.size()) + " test image sets");
  }
}

ScoringBackend chooseBackend(const PsoSettings& settings) {
  return settings.backend ? *settings.backend : ScoringBackend::Cpu;
}

// The pose swarm k reports: translation and rotation from its own best in its own box, radii and
// ellipsoid rotation from swarm 0's best in swarm 0's box. While nothing has scored a number the
// bests are still the start positions, and the start values are reported unrounded.
EyePose reportedPose(const ObjectiveContext& context, const std::vector<Swarm>& swarms,
                     const std::vector<PoseParameters>& startValues, int k) {
  const Swarm& own = swarms[static_cast<std::size_t>(k)];
  const Swarm& first = swarms[0];
  PoseParameters values{};
  for (int d = 0; d < kPoseDimensions; ++d) {
    // Slots 6 to 11 are radii and ellipsoid rotation. They always come from swarm 0 and its box,
    // so every reported pose shares one shape.
    const bool shape = d >= 6;
    const Swarm& source = shape ? first : own;
    const std::size_t sourceIndex = shape ? 0 : static_cast<std::size_t>(k);
    // A best score still equal to the initial score means the swarm has not yet recorded one. In
    // that case the start value is returned as given rather than passed through normalise and
    // denormalise, which could round it.
    values[d] = source.globalBestScore == source.initialScore
                    ? startValues[sourceIndex][d]
                    : denormaliseParameter(context.ranges[sourceIndex], d, source.globalBestPosition[d]);
  }
  return poseFromParameters(values, static_cast<double>(own.globalBestScore), 0.0f);
}

bool isProgressGeneration(int g, int generations) {
  // With 120 generations this is true at g = 0, 49, 99 and 119, so generations 1, 50, 100 and 120
  // are printed.
  return g == 0 || (g + 1) % kProgressInterval == 0 || g + 1 == generations;
}

}  // namespace

std::vector<std::uint32_t> clockSeeds(int swarmCount) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Reseeds the process-wide C generator, so the swarm seeds are consecutive rand() draws from the
  // clock's milliseconds.
  std::srand(static_cast<unsigned>(milliseconds.count()));
  std::vector<std::uint32_t> seeds;
  for (int k = 0; k < swarmCount; ++k) seeds.push_back(static_cast<std::uint32_t>(std::rand()));
  return seeds;
}

SeedSource fixedSeeds(std::vector<std::uint32_t> seeds) {
  return [seeds = std::move(seeds)](int swarmCount) {
    std::vector<std::uint32_t> out;
    // Seeds {7, 9} with three swarms give {7, 9, 7}. An empty list gives none, which runPsoStage
    // then rejects.
    for (int k = 0; k < swarmCount && !seeds.empty(); ++k) out.push_back(seeds[k % seeds.size()]);
    return out;
  };
}

void runPsoStage(const ObjectiveContext& context, int generations, int particleCount, std::vector<EyePose>& poses,
                 const std::string& stageLabel, const std::string& swarmLabel, const PsoSettings& settings) {
  checkStageInputs(context, particleCount, poses);
  const int swarmCount = static_cast<int>(poses.size());
  // The input checks run before this return, so mismatched sizes or too few particles throw even
  // with zero generations.
  if (generations <= 0 || swarmCount == 0) return;

  StageScoring scoring(context, chooseBackend(settings), settings.emulatedFreeMemoryBytes);

  const std::vector<std::uint32_t> seeds = settings.seedSource ? settings.seedSource(swarmCount)
                                                               : clockSeeds(swarmCount);
  // Extra seeds beyond the swarm count are ignored.
  if (static_cast<int>(seeds.size()) < swarmCount) {
    throw std::invalid_argument("runPsoStage: the seed source gave " + std::to_string(seeds.size()) +
                                " seeds for " + std::to_string(swarmCount) + " swarms");
  }
  std::vector<PoseParameters> startValues;
  std::vector<Swarm> swarms;
  for (int k = 0; k < swarmCount; ++k) {
    startValues.push_back(poseParameters(poses[k]));
    NormalisedPosition start{};
    // Normalised against swarm k's own box. A start value outside the box maps outside [0, 1].
    for (int d = 0; d < kPoseDimensions; ++d) start[d] = normaliseParameter(context.ranges[k], d, startValues[k][d]);
    swarms.push_back(initialiseSwarm(seeds[k], particleCount, start));
  }

  const bool printing = context.options.printProgress && settings.output != nullptr;
  std::vector<float> total(static_cast<std::size_t>(particleCount));
  for (int g = 0; g < generations; ++g) {
    // Cleared each generation so that the swarms' scores summed into it belong to this generation
    // only.
    std::fill(total.begin(), total.end(), 0.0f);
    for (int k = 0; k < swarmCount; ++k) scoring.addNormalisedScores(k, swarms[k], total);
    // Runs only after all swarms have scored, so each update sees the complete combined total.
    for (Swarm& swarm : swarms) updateSwarm(swarm, total);
    // Done after every swarm is updated, because each reported pose also reads swarm 0.
    for (int k = 0; k < swarmCount; ++k) poses[k] = reportedPose(context, swarms, startValues, k);
    if (printing && isProgressGeneration(g, generations)) {
      std::ostream& out = *settings.output;
      for (int k = 0; k < swarmCount; ++k) {
        // The generation is printed one-based.
        out << progressBlock(context.testImages[k].imageNumber, swarmLabel, stageLabel, g + 1, generations,
                             poses[k]);
      }
      out.flush();
    }
  }
}

std::string progressBlock(int imageNumber, const std::string& swarmLabel, const std::string& stageLabel,
                          int generation, int generations, const EyePose& pose) {
  std::ostringstream text;
  text << "Image " << imageNumber << ": Swarm " << swarmLabel << " - PSO Stage " << stageLabel << " - Generation "
       << generation << "/" << generations << "\n";
  text << "\tBest Score: " << pose.score << "\n\tTranslation: " << matrixText(pose.translation)
       << "\n\tRotation: " << matrixText(pose.rotation) << "\n\tRadius: " << matrixText(pose.radii)
       << "\n\tEllipsoid Rotation: " << matrixText(pose.ellipsoidRotation) << "\n\n";
  return text.str();
}

}  // namespace veldor
