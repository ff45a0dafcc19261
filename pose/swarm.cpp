/*
 * Runs a constriction-factor particle swarm on the unit box of normalised pose parameters.
 * initialiseSwarm seeds the swarm's own generator, scatters the particles at random, pins particle
 * 0 to the start and, in large swarms, puts particles on the box corners. The caller scores every
 * particle each generation and passes the scores to updateSwarm, which updates the bests and then
 * moves the particles. All randomness comes from the swarm's mt19937, so equal seeds and scores
 * give equal runs.
 */
#include "pose/swarm.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace veldor {

float constrictionFactor(float cognitive, float social) {
  const float phi = cognitive + social;
  // For φ = 4.1: φ² − 4φ = 0.41, √ ≈ 0.640, |2 − 4.1 − 0.640| = 2.740, χ ≈ 0.730; below φ = 4 the
  // root is NaN.
  return 2.0f / std::fabs(2.0f - phi - std::sqrt(phi * phi - 4.0f * phi));
}

float uniformDraw(std::mt19937& rng, float low, float high) {
  constexpr float kTwoToMinus32 = 1.0f / 4294967296.0f;
  const float u = static_cast<float>(static_cast<std::uint32_t>(rng()));
  return (high - low) * (u * kTwoToMinus32) + low;
}

namespace {

// Advances a 12-digit base-2 counter by one (digit 0 least significant).
void incrementCorner(NormalisedPosition& digits) {
  // Trailing ones clear and the first zero becomes one: digits 1,1,0 become 0,0,1.
  for (float& digit : digits) {
    if (digit == 0.0f) {
      digit = 1.0f;
      return;
    }
    digit = 0.0f;
  }
}

void placeAt(Particle& particle, const NormalisedPosition& position) {
  particle.position = position;
  particle.bestPosition = position;
  particle.velocity.fill(0.0f);
}

}  // namespace

Swarm initialiseSwarm(std::uint32_t seed, int particleCount, const NormalisedPosition& startPosition) {
  if (particleCount < 1) {
    throw std::invalid_argument("a swarm needs at least 1 particle, got " + std::to_string(particleCount));
  }
  Swarm swarm;
  swarm.rng.seed(seed);
  swarm.constriction = constrictionFactor(kCognitiveCoefficient, kSocialCoefficient);
  swarm.particles.resize(static_cast<std::size_t>(particleCount));
  for (Particle& particle : swarm.particles) {
    for (int d = 0; d < kPoseDimensions; ++d) {
      particle.position[d] = uniformDraw(swarm.rng, swarm.initLow, swarm.initHigh);
      particle.bestPosition[d] = particle.position[d];
      particle.velocity[d] = 0.0f;
    }
    particle.bestScore = swarm.initialScore;
  }
  // Overwrites particle 0's random draw, so the start is always in the population.
  placeAt(swarm.particles[0], startPosition);
  if (particleCount > kCornerCount) {
    // The 4096th increment wraps the all-ones counter to zero, so particle 4096 takes the zero
    // corner and each corner is placed once.
    NormalisedPosition corner{};
    for (int j = 1; j <= kCornerCount; ++j) {
      incrementCorner(corner);
      placeAt(swarm.particles[static_cast<std::size_t>(j)], corner);
    }
  }
  // Because the score is the initial one, any finite score in the first update replaces this
  // position.
  swarm.globalBestPosition = swarm.particles[0].bestPosition;
  swarm.globalBestScore = swarm.initialScore;
  return swarm;
}

void updateSwarm(Swarm& swarm, const std::vector<float>& scores) {
  if (scores.size() != swarm.particles.size()) {
    throw std::invalid_argument("updateSwarm: " + std::to_string(scores.size()) + " scores for " +
                                std::to_string(swarm.particles.size()) + " particles");
  }
  for (std::size_t j = 0; j < swarm.particles.size(); ++j) {
    Particle& particle = swarm.particles[j];
    const float score = scores[j];
    // A strict comparison, so NaN never replaces a best and the earlier position keeps a tie.
    if (particle.bestScore > score) {
      particle.bestPosition = particle.position;
      particle.bestScore = score;
    }
    if (swarm.globalBestScore > score) {
      swarm.globalBestPosition = particle.position;
      // The global best never exceeds a personal best, so a score below it has just become this
      // particle's bestScore.
      swarm.globalBestScore = particle.bestScore;
    }
  }
  // The draws alternate r1 and r2 per dimension, and all particles share them, so the draw order
  // fixes reproducibility.
  std::array<float, kPoseDimensions> r1{}, r2{};
  for (int d = 0; d < kPoseDimensions; ++d) {
    r1[d] = uniformDraw(swarm.rng, swarm.cognitiveLow, swarm.cognitiveHigh);
    r2[d] = uniformDraw(swarm.rng, swarm.socialLow, swarm.socialHigh);
  }
  const float chi = swarm.constriction;
  for (Particle& particle : swarm.particles) {
    for (int d = 0; d < kPoseDimensions; ++d) {
      float& x = particle.position[d];
      float& v = particle.velocity[d];
      v = chi * (((particle.bestPosition[d] - x) * r1[d] + v) + (swarm.globalBestPosition[d] - x) * r2[d]);
      x = x + v;
      // The wall stops the particle on the boundary and zeroes its velocity in this dimension
      // only.
      if (x > 1.0f) {
        x = 1.0f;
        v = 0.0f;
      } else if (x < 0.0f) {
        x = 0.0f;
        v = 0.0f;
      }
    }
  }
}

}  // namespace veldor
