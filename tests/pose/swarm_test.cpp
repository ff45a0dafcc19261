// The swarm: generator draws, initialisation with the start particle and the box corners, and the
// update with its strict comparisons and walls.
#include "pose/swarm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace veldor {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();

NormalisedPosition filled(float value) {
  NormalisedPosition p;
  p.fill(value);
  return p;
}

TEST(Swarm, ConstrictionAndDrawsFollowTheFixedFormulas) {
  // The value equals 2 / |2 - phi - sqrt(phi^2 - 4 phi)| for phi = 2.8 + 1.3 = 4.1. The same two
  // coefficients are the draw ranges of r1 and r2 in expectMove.
  EXPECT_FLOAT_EQ(constrictionFactor(2.8f, 1.3f), 0.729843855f);
  std::mt19937 reference(1234);
  std::mt19937 rng(1234);
  for (int i = 0; i < 100; ++i) {
    const auto u = static_cast<float>(reference());
    // A raw 32-bit output is scaled by 2^-32 into [0, 1), then mapped onto [lo, hi). Exact
    // equality pins this float order of operations.
    const float expected = (1.3f - 0.0f) * (u * 2.3283064365386963e-10f) + 0.0f;
    EXPECT_EQ(uniformDraw(rng, 0.0f, 1.3f), expected);
  }
  std::mt19937 standard;  // the standard generator: default seed 5489, 10000th output 4123659995
  // Skips 9999 outputs so that the next call is the 10000th.
  standard.discard(9999);
  EXPECT_EQ(standard(), 4123659995u);
}

TEST(Swarm, InitialisationDrawsPositionsInParticleThenParameterOrder) {
  const NormalisedPosition start = filled(0.25f);
  const Swarm swarm = initialiseSwarm(77, 5, start);
  std::mt19937 rng(77);
  // Draws are replayed particle by particle, twelve per particle. Particle 0 also consumes its
  // twelve even though it holds the start, so particle 1 matches the 13th to 24th draws.
  for (int j = 0; j < 5; ++j) {
    const Particle& particle = swarm.particles[j];
    for (int d = 0; d < kPoseDimensions; ++d) {
      const float draw = uniformDraw(rng, 0.0f, 1.0f);
      if (j > 0) {
        EXPECT_EQ(particle.position[d], draw);
      }
      EXPECT_EQ(particle.bestPosition[d], particle.position[d]);
      EXPECT_EQ(particle.velocity[d], 0.0f);
    }
    EXPECT_EQ(particle.bestScore, kInitialScore);
  }
  EXPECT_EQ(swarm.particles[0].position, start);
  EXPECT_EQ(swarm.globalBestPosition, start);
  EXPECT_EQ(swarm.globalBestScore, kInitialScore);
  EXPECT_FLOAT_EQ(swarm.constriction, 0.729843855f);
}

TEST(Swarm, AboveFourThousandNinetySixParticlesTheCornersFollowTheCounter) {
  // Particles 1 to 4096 sit on box corners: bit d of j mod 4096 sets parameter d. Particle 1 is
  // (1, 0, ...), particle 4095 sets all twelve bits, and particle 4096 wraps to the origin.
  const Swarm swarm = initialiseSwarm(5, 5000, filled(0.5f));
  for (int j = 1; j <= 4096; ++j) {
    for (int d = 0; d < kPoseDimensions; ++d) {
      const float digit = static_cast<float>((j % 4096) >> d & 1);
      ASSERT_EQ(swarm.particles[j].position[d], digit) << "particle " << j << " parameter " << d;
      ASSERT_EQ(swarm.particles[j].bestPosition[d], digit);
    }
  }
  EXPECT_EQ(swarm.particles[1].position, (NormalisedPosition{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(swarm.particles[4095].position, filled(1.0f));
  EXPECT_EQ(swarm.particles[4096].position, filled(0.0f));
  EXPECT_EQ(swarm.particles[0].position, filled(0.5f));
  // The rest keep their random draws, strictly inside the box.
  int offCorner = 0;
  for (int j = 4097; j < 5000; ++j) offCorner += swarm.particles[j].position[0] != 0.0f && swarm.particles[j].position[0] != 1.0f;
  EXPECT_EQ(offCorner, 5000 - 4097);
}

TEST(Swarm, AtFourThousandNinetySixParticlesNoneIsOnACorner) {
  // With exactly 4096 particles, no particle other than the start lands on a corner.
  const Swarm swarm = initialiseSwarm(5, 4096, filled(0.5f));
  for (int j = 1; j < 4096; ++j) {
    bool corner = true;
    for (float x : swarm.particles[j].position) corner = corner && (x == 0.0f || x == 1.0f);
    ASSERT_FALSE(corner) << "particle " << j;
  }
}

TEST(Swarm, RejectsAnEmptySwarm) {
  EXPECT_THROW(initialiseSwarm(1, 0, filled(0.5f)), std::invalid_argument);
}

// A three-particle swarm set by hand: particle 0 at 0.5, particle 1 at 0.9 moving up fast, particle 2
// at 0.1 moving down faster than the pull of the best can stop.
Swarm handSwarm() {
  Swarm swarm = initialiseSwarm(42, 3, filled(0.5f));
  swarm.particles[1].position = swarm.particles[1].bestPosition = filled(0.9f);
  swarm.particles[1].velocity = filled(0.5f);
  swarm.particles[2].position = swarm.particles[2].bestPosition = filled(0.1f);
  swarm.particles[2].velocity = filled(-2.0f);
  return swarm;
}

// The update computed by hand from the same generator state.
void expectMove(const Swarm& before, const Swarm& after, int j) {
  // Copies the generator so the hand computation sees the same draws. Twelve r1, r2 pairs are
  // drawn once, interleaved, and used for every particle, so the update must draw them the same
  // way.
  std::mt19937 rng = before.rng;
  float r1[kPoseDimensions], r2[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    r1[d] = uniformDraw(rng, 0.0f, 2.8f);
    r2[d] = uniformDraw(rng, 0.0f, 1.3f);
  }
  const Particle& p = before.particles[j];
  for (int d = 0; d < kPoseDimensions; ++d) {
    const float x = p.position[d];
    // Uses the bests after this update's scores. The grouping fixes the float summation order so
    // that exact equality holds.
    float v = after.constriction * (((after.particles[j].bestPosition[d] - x) * r1[d] + p.velocity[d]) +
                                    (after.globalBestPosition[d] - x) * r2[d]);
    float moved = x + v;
    // Crossing a wall clamps only that parameter and zeroes its velocity. The comparisons are
    // strict, so landing exactly on 0 or 1 keeps the velocity.
    if (moved > 1.0f) {
      moved = 1.0f;
      v = 0.0f;
    } else if (moved < 0.0f) {
      moved = 0.0f;
      v = 0.0f;
    }
    EXPECT_EQ(after.particles[j].position[d], moved) << "particle " << j << " parameter " << d;
    EXPECT_EQ(after.particles[j].velocity[d], v) << "particle " << j << " parameter " << d;
  }
}

TEST(Swarm, UpdateTakesStrictBestsAndStopsParticlesOnTheWalls) {
  Swarm swarm = handSwarm();
  const Swarm before = swarm;
  // Lower scores win. Particle 1, with x 0.9 and v 0.5 and no pulls, gets v = 0.7298 * 0.5 ≈ 0.365
  // and moves to 1.265, so it is clamped. Particle 2's pull is at most 0.8 * 1.3 = 1.04, so its
  // velocity stays negative.
  updateSwarm(swarm, {2.0f, 1.0f, 1.0f});  // particles 1 and 2 tie: the lower index wins
  EXPECT_EQ(swarm.globalBestScore, 1.0f);
  EXPECT_EQ(swarm.globalBestPosition, filled(0.9f));
  EXPECT_EQ(swarm.particles[0].bestScore, 2.0f);
  EXPECT_EQ(swarm.particles[2].bestScore, 1.0f);
  EXPECT_EQ(swarm.particles[2].bestPosition, filled(0.1f));
  for (int j = 0; j < 3; ++j) expectMove(before, swarm, j);
  // Particle 1 overshoots the upper wall, particle 2 the lower one: both stop dead.
  EXPECT_EQ(swarm.particles[1].position, filled(1.0f));
  EXPECT_EQ(swarm.particles[1].velocity, filled(0.0f));
  EXPECT_EQ(swarm.particles[2].position, filled(0.0f));
  EXPECT_EQ(swarm.particles[2].velocity, filled(0.0f));
}

TEST(Swarm, AWallStopsOnlyTheParameterThatCrossedIt) {
  Swarm swarm = initialiseSwarm(42, 1, filled(0.5f));
  swarm.particles[0].velocity = filled(0.01f);
  swarm.particles[0].velocity[3] = 2.0f;
  // Position and bests are all 0.5, so both pulls are zero. Parameter 3 gets 0.7298 * 2 ≈ 1.46 and
  // is clamped; the others move by about 0.0073.
  updateSwarm(swarm, {kNan});  // NaN: bests stay, so only the velocity term moves it
  EXPECT_EQ(swarm.particles[0].position[3], 1.0f);
  EXPECT_EQ(swarm.particles[0].velocity[3], 0.0f);
  for (int d = 0; d < kPoseDimensions; ++d) {
    if (d != 3) {
      EXPECT_NE(swarm.particles[0].velocity[d], 0.0f) << d;
    }
  }
}

TEST(Swarm, ANanScoreChangesNoBest) {
  Swarm swarm = handSwarm();
  updateSwarm(swarm, {kNan, kNan, kNan});
  EXPECT_EQ(swarm.globalBestScore, kInitialScore);
  EXPECT_EQ(swarm.globalBestPosition, filled(0.5f));
  for (const Particle& p : swarm.particles) EXPECT_EQ(p.bestScore, kInitialScore);
  // A score of 3 replaces kInitialScore, so that initial score ranks worse than 3.
  updateSwarm(swarm, {kNan, 3.0f, kNan});
  EXPECT_EQ(swarm.globalBestScore, 3.0f);
  updateSwarm(swarm, {kNan, kNan, 3.0f});  // equal, not better
  EXPECT_EQ(swarm.globalBestScore, 3.0f);
  EXPECT_EQ(swarm.particles[2].bestScore, 3.0f);
  // Particle 2 records its own best, but the global best stays at particle 1's position.
  EXPECT_NE(swarm.globalBestPosition, swarm.particles[2].bestPosition);
}

TEST(Swarm, UpdateRejectsAScoreCountMismatch) {
  Swarm swarm = handSwarm();
  // A single score for three particles is rejected.
  EXPECT_THROW(updateSwarm(swarm, {1.0f}), std::invalid_argument);
}

}  // namespace
}  // namespace veldor
