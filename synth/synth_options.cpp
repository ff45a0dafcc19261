/*
 * Supplies default test poses and the options of a realistic pair. defaultPose returns four fixed
 * poses, then draws later ones from a 64-bit linear congruential stream started from the seed and
 * k. realisticPairOptions sets up one test image at the first default pose and turns on realistic
 * rendering.
 */
#include "synth/synth_options.h"

namespace veldor::tools {

CameraPose defaultPose(std::size_t k, unsigned seed) {
  static const CameraPose kFixed[] = {
      {0.30, -0.20, 0.10, 2.0, -3.0, 1.0},
      {-0.40, 0.30, -0.20, -3.5, 2.0, -1.5},
      {0.20, 0.40, 0.30, 3.0, 3.5, 2.0},
      {-0.30, -0.40, 0.00, -2.0, -4.5, -2.5},
  };
  if (k < 4) return kFixed[k];
  // A small linear congruential stream keeps the later poses reproducible on every platform.
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(seed) << 20) ^ k;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits over 2^53 give [0, 1), stretched to [−1, 1).
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;  // [-1, 1)
  };
  CameraPose pose{};
  // Translations fall within ±0.45, rounded to 0.01; rotations fall within ±4.5, rounded to 0.1. A
  // draw of 0.5 gives translation 0.23.
  for (int i = 0; i < 3; ++i) pose[i] = std::round(next() * 0.45 * 100.0) / 100.0;
  for (int i = 3; i < 6; ++i) pose[i] = std::round(next() * 4.5 * 10.0) / 10.0;
  return pose;
}

SynthOptions realisticPairOptions(const std::string& folder, int size, char pairClass, unsigned seed) {
  SynthOptions options;
  options.outputFolder = folder;
  options.configImageFolder = folder;
  options.size = size;
  options.seed = seed;
  options.tests = {1};
  // The pose is only the start point; posesGiven false marks it as not coming from --pose.
  options.poses = {defaultPose(0, seed)};
  options.posesGiven = {false};
  options.realistic.enabled = true;
  options.realistic.pairClass = pairClass;
  return options;
}

}  // namespace veldor::tools
