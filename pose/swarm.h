#pragma once
// The particle swarm of one test image: a constriction-factor swarm on the unit box with walls.

#include "pose/search_range.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace veldor {

/// The largest finite float: the best score of a particle or swarm that has not improved yet.
constexpr float kInitialScore = 3.40282347e38f;
/// The cognitive and social acceleration coefficients.
constexpr float kCognitiveCoefficient = 2.8f;
constexpr float kSocialCoefficient = 1.3f;
/// Particle counts above this number put particles 1 .. 4096 on the corners of the unit box.
constexpr int kCornerCount = 1 << kPoseDimensions;

using NormalisedPosition = std::array<float, kPoseDimensions>;

/// One particle: normalised position (0..1 per pose parameter, search order), its best position,
/// velocity and best score.
struct Particle {
  NormalisedPosition position{};
  NormalisedPosition bestPosition{};
  NormalisedPosition velocity{};
  float bestScore = kInitialScore;
};

/// One population for one test image, with its private generator.
struct Swarm {
  float initialScore = kInitialScore;
  std::vector<Particle> particles;
  NormalisedPosition globalBestPosition{};
  float globalBestScore = kInitialScore;
  float constriction = 0.0f;
  std::mt19937 rng;
  float initLow = 0.0f, initHigh = 1.0f;
  float cognitiveLow = 0.0f, cognitiveHigh = kCognitiveCoefficient;
  float socialLow = 0.0f, socialHigh = kSocialCoefficient;
};

/// Returns χ = 2 / |2 − φ − √(φ² − 4φ)| with φ = c1 + c2, in float (0.729843855 for 2.8 and 1.3).
float constrictionFactor(float cognitive, float social);

/// Returns (high − low)·(u·2⁻³²) + low for the generator's next 32-bit output u, all in float.
float uniformDraw(std::mt19937& rng, float low, float high);

/// Returns a swarm of `particleCount` particles seeded with `seed`: random positions in [0, 1),
/// particle 0 at `startPosition` (not clamped), and above 4096 particles the 4096 box corners on
/// particles 1 .. 4096 in binary-counter order (parameter 0 the least significant digit).
Swarm initialiseSwarm(std::uint32_t seed, int particleCount, const NormalisedPosition& startPosition);

/// Updates the bests with the particles' scores (strict comparisons, so the lowest index wins ties and
/// NaN changes nothing), draws the generation's 24 coefficients, then moves every particle; a particle
/// that crosses a wall stops on it with zero velocity in that parameter.
/// `scores` holds one score per particle.
void updateSwarm(Swarm& swarm, const std::vector<float>& scores);

}  // namespace veldor
