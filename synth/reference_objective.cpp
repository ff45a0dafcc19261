/*
 * Computes a double-precision version of the pose objective for tests. referenceDistances maps
 * normalised positions to pose parameters and builds the camera rotation and an ellipsoid quadric.
 * It casts reference rays from the camera centre and test rays from the moved centre, and measures
 * how far apart their far hits land. referenceTrimmedSum sorts those distances and sums the
 * smallest. SwarmFixture draws random positions and correspondences and chains both through
 * referenceSum.
 */
#include "synth/reference_objective.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace veldor::testing {

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;
using Point3 = std::array<double, 3>;

Matrix3 product(const Matrix3& a, const Matrix3& b) {
  // The `{}` zero-initialises m, so the sums start from 0.
  Matrix3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

Matrix3 transpose(const Matrix3& a) {
  Matrix3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = a[c][r];
  return m;
}

Point3 apply(const Matrix3& m, const Point3& p) {
  return {m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2],
          m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2],
          m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2]};
}

double dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rx(a)·Ry(b)·Rz(c), angles in degrees.
Matrix3 rotation(double aDeg, double bDeg, double cDeg) {
  const double k = M_PI / 180.0;
  const double a = aDeg * k, b = bDeg * k, c = cDeg * k;
  const Matrix3 rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const Matrix3 ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const Matrix3 rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  return product(product(rx, ry), rz);
}

// The far hit of origin + s·d (d unit) with Xᵀ·Q·X = 1; NaN when the ray misses.
Point3 farHit(const Matrix3& q, const Point3& origin, const Point3& d) {
  // Putting X = origin + s·d into XᵀQX = 1 gives a·s² + 2b·s + c = 0 with these coefficients.
  const double a = dot(d, apply(q, d));
  const double b = dot(d, apply(q, origin));
  const double c = dot(origin, apply(q, origin)) - 1.0;
  // With Q positive definite, a > 0 and this is the larger root, the far hit. A negative
  // discriminant makes sqrt return NaN, which reaches every coordinate.
  const double s = (std::sqrt(b * b - a * c) - b) / a;
  return {origin[0] + s * d[0], origin[1] + s * d[1], origin[2] + s * d[2]};
}

Point3 unit(const Point3& v) {
  const double n = std::sqrt(dot(v, v));
  // A zero vector gives n = 0 and NaN components.
  return {v[0] / n, v[1] / n, v[2] / n};
}

}  // namespace

std::vector<double> referenceDistances(const float* position, const float* range,
                                       const std::vector<float>& referencePoints, const std::vector<float>& testPoints,
                                       const float centre[3]) {
  double pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) {
    // Each normalised value maps linearly between its lower and upper bound: range (−1, 1) and
    // position 0.75 give 0.5.
    pose[d] = (double(range[2 * d + 1]) - range[2 * d]) * position[d] + range[2 * d];
  }
  // pose[0..2] is the translation, pose[3..5] the camera rotation, pose[6..8] the radii and
  // pose[9..11] the ellipsoid rotation.
  const Matrix3 r = rotation(pose[3], pose[4], pose[5]);
  const Matrix3 e = rotation(pose[9], pose[10], pose[11]);
  const Matrix3 diag{{{1 / (pose[6] * pose[6]), 0, 0}, {0, 1 / (pose[7] * pose[7]), 0},
                      {0, 0, 1 / (pose[8] * pose[8])}}};
  // Q = Eᵀ·diag(1/r²)·E, so XᵀQX = 1 is the ellipsoid with radii pose[6..8], rotated by E and
  // centred at the origin.
  const Matrix3 q = product(product(transpose(e), diag), e);
  const Matrix3 rt = transpose(r);
  const Point3 p{centre[0], centre[1], centre[2]};
  // The test centre is the reference centre shifted by the translation and then rotated by Rᵀ.
  const Point3 o = apply(rt, {p[0] + pose[0], p[1] + pose[1], p[2] + pose[2]});

  // Points have a stride of 4; only the first three floats are read. testPoints is indexed alike,
  // so it needs at least as many entries.
  const std::size_t n = referencePoints.size() / 4;
  std::vector<double> distances(n);
  for (std::size_t j = 0; j < n; ++j) {
    const float* ref = &referencePoints[4 * j];
    const float* test = &testPoints[4 * j];
    const Point3 u = unit({ref[0] - p[0], ref[1] - p[1], ref[2] - p[2]});
    // Each test point is moved exactly as the centre is, so the test ray runs from o through it.
    const Point3 image = apply(rt, {test[0] + pose[0], test[1] + pose[1], test[2] + pose[2]});
    const Point3 w = unit({image[0] - o[0], image[1] - o[1], image[2] - o[2]});
    const Point3 x1 = farHit(q, p, u);
    const Point3 x2 = farHit(q, o, w);
    // A miss gives NaN hits, so the distance is NaN too.
    distances[j] = std::sqrt(dot({x1[0] - x2[0], x1[1] - x2[1], x1[2] - x2[2]},
                                 {x1[0] - x2[0], x1[1] - x2[1], x1[2] - x2[2]}));
  }
  return distances;
}

double referenceTrimmedSum(std::vector<double> distances, int kept) {
  // NaN is ranked after every number; with plain < a NaN would break the ordering std::sort needs.
  // Two NaNs compare equal.
  std::sort(distances.begin(), distances.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  double sum = 0.0;
  // kept must not exceed the number of distances; if the kept range reaches the NaNs, the sum
  // becomes NaN.
  for (int i = 0; i < kept; ++i) sum += distances[i];
  return sum;
}

SwarmFixture::SwarmFixture(int particles, int points, unsigned seed) : nParticles(particles), nPoints(points) {
  // A fixed seed makes the swarm reproducible.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unitValue(0.0f, 1.0f);
  std::uniform_real_distribution<float> offAxis(-2.0f, 2.0f);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  positions.resize(static_cast<std::size_t>(particles) * kPoseDimensions);
  // Positions are uniform in [0, 1) per dimension and pass through `range` later.
  for (float& v : positions) v = unitValue(rng);
  for (int j = 0; j < points; ++j) {
    // Points lie within ±2 of the axis on z = −15, 5 units in front of the camera centre.
    const float x = offAxis(rng), y = offAxis(rng);
    referencePoints.insert(referencePoints.end(), {x, y, -15.0f, 1.0f});
    // Test points are the reference points jittered by at most ±0.1 in x and y.
    testPoints.insert(testPoints.end(), {x + noise(rng), y + noise(rng), -15.0f, 1.0f});
  }
}

void SwarmFixture::makeMiss(int j) {
  // The point moves to x = 15, y = 0 on its plane, far outside the ±2 band of the others.
  referencePoints[4 * j] = 15.0f;
  referencePoints[4 * j + 1] = 0.0f;
}

double SwarmFixture::referenceSum(int particle, int kept) const {
  // Particle p's values start at offset kPoseDimensions·p.
  return referenceTrimmedSum(
      referenceDistances(&positions[kPoseDimensions * particle], range, referencePoints, testPoints, centre),
      kept);
}

}  // namespace veldor::testing
