#pragma once
// The per-correspondence geometry of the objective, written once for the CPU objective, the CUDA
// kernel and its CPU emulation: a pose moves the test camera, both rays of a correspondence meet the
// posed eye ellipsoid at its far wall, and the value is the distance between the two surface points.
//
// Plain structs of floats and inline functions only, so nvcc compiles the same bodies for the device.

#include "kernel/pose_dimensions.h"

#include <cmath>

#if defined(__CUDACC__)
#define VELDOR_HD __host__ __device__
#else
#define VELDOR_HD
#endif

namespace veldor::kernel {

struct Vec3 {
  float x, y, z;
};

/// The per-particle terms shared by all its correspondences. Q is the eye's quadric (row-major), so a
/// point X is on the eye when Xᵀ·Q·X = 1; testFromWorld is the test camera's rotation (row-major):
/// the posed test camera sees a world point X at testFromWorld·X − (P + t).
struct PoseTerms {
  float testFromWorld[9];
  float Q[9];
  Vec3 referenceOrigin;   // reference camera centre P
  Vec3 referenceQo;       // Q·P
  float referenceC;       // Pᵀ·Q·P − 1
  Vec3 testOrigin;        // testFromWorldᵀ·(P + t): the moved camera centre
  Vec3 testQo;            // Q·testOrigin
  float testC;            // testOriginᵀ·Q·testOrigin − 1
};

constexpr float kDegreesToRadians = 0.0174532924f;  // π/180 in single precision

VELDOR_HD inline void sinCos(float radians, float& s, float& c) {
#if defined(__CUDA_ARCH__)
  __sincosf(radians, &s, &c);
#else
  s = std::sin(radians);
  c = std::cos(radians);
#endif
}

VELDOR_HD inline float reciprocalSqrt(float v) {
#if defined(__CUDA_ARCH__)
  return rsqrtf(v);
#else
  return 1.0f / std::sqrt(v);
#endif
}

VELDOR_HD inline Vec3 mul(const float M[9], Vec3 v) {
  return {M[0] * v.x + M[1] * v.y + M[2] * v.z, M[3] * v.x + M[4] * v.y + M[5] * v.z,
          M[6] * v.x + M[7] * v.y + M[8] * v.z};
}

VELDOR_HD inline Vec3 mulTransposed(const float M[9], Vec3 v) {
  return {M[0] * v.x + M[3] * v.y + M[6] * v.z, M[1] * v.x + M[4] * v.y + M[7] * v.z,
          M[2] * v.x + M[5] * v.y + M[8] * v.z};
}

VELDOR_HD inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/// Writes Rx(a)·Ry(b)·Rz(g) (row-major) for angles in degrees.
VELDOR_HD inline void eulerRotation(float aDeg, float bDeg, float gDeg, float out[9]) {
  float sa, ca, sb, cb, sg, cg;
  sinCos(aDeg * kDegreesToRadians, sa, ca);
  sinCos(bDeg * kDegreesToRadians, sb, cb);
  sinCos(gDeg * kDegreesToRadians, sg, cg);
  // Rx·Ry
  const float m00 = cb, m01 = 0.0f, m02 = sb;
  const float m10 = sa * sb, m11 = ca, m12 = -sa * cb;
  const float m20 = -ca * sb, m21 = sa, m22 = ca * cb;
  // (Rx·Ry)·Rz
  out[0] = m00 * cg + m01 * sg;
  out[1] = -m00 * sg + m01 * cg;
  out[2] = m02;
  out[3] = m10 * cg + m11 * sg;
  out[4] = -m10 * sg + m11 * cg;
  out[5] = m12;
  out[6] = m20 * cg + m21 * sg;
  out[7] = -m20 * sg + m21 * cg;
  out[8] = m22;
}

/// Fills the per-particle terms from the pose values (translation, rotation in degrees, radii,
/// ellipsoid rotation in degrees) and the reference camera centre P.
VELDOR_HD inline void buildPoseTerms(const float pose[kPoseDimensions], Vec3 cameraCentre, PoseTerms& terms) {
  eulerRotation(pose[3], pose[4], pose[5], terms.testFromWorld);
  float eyeFromWorld[9];  // the eye's principal axes from world axes
  eulerRotation(pose[9], pose[10], pose[11], eyeFromWorld);
  const float d0 = 1.0f / (pose[6] * pose[6]);
  const float d1 = 1.0f / (pose[7] * pose[7]);
  const float d2 = 1.0f / (pose[8] * pose[8]);
  // Q = eyeFromWorldᵀ·diag(d)·eyeFromWorld
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      terms.Q[r * 3 + c] = eyeFromWorld[r] * d0 * eyeFromWorld[c] + eyeFromWorld[3 + r] * d1 * eyeFromWorld[3 + c] +
                            eyeFromWorld[6 + r] * d2 * eyeFromWorld[6 + c];
    }
  }
  terms.referenceOrigin = cameraCentre;
  terms.referenceQo = mul(terms.Q, cameraCentre);
  terms.referenceC = dot(cameraCentre, terms.referenceQo) - 1.0f;
  const Vec3 moved{cameraCentre.x + pose[0], cameraCentre.y + pose[1], cameraCentre.z + pose[2]};
  terms.testOrigin = mulTransposed(terms.testFromWorld, moved);
  terms.testQo = mul(terms.Q, terms.testOrigin);
  terms.testC = dot(terms.testOrigin, terms.testQo) - 1.0f;
}

/// Returns the unit direction from `origin` through `point` (NaN for a zero direction).
VELDOR_HD inline Vec3 unitDirection(Vec3 origin, Vec3 point) {
  const Vec3 d{point.x - origin.x, point.y - origin.y, point.z - origin.z};
  const float inv = reciprocalSqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x * inv, d.y * inv, d.z * inv};
}

/// Returns the far intersection of the ray origin + s·d (d a unit vector) with the eye, given
/// Qo = Q·origin and c = originᵀ·Q·origin − 1; NaN coordinates when the ray misses.
VELDOR_HD inline Vec3 farHit(const float Q[9], Vec3 origin, Vec3 Qo, float c, Vec3 d) {
  const float a = dot(d, mul(Q, d));
  const float b = dot(d, Qo);
  const float s = (std::sqrt(b * b - a * c) - b) / a;
  return {origin.x + s * d.x, origin.y + s * d.y, origin.z + s * d.z};
}

/// Returns the distance between the eye-surface points of one correspondence, given the unit
/// direction of its reference ray and the unit direction of its test ray in the test camera's
/// reference placement (the pose rotates it). NaN when either ray misses the eye.
VELDOR_HD inline float correspondenceDistance(const PoseTerms& t, Vec3 referenceDirection,
                                              Vec3 testDirectionAtReference) {
  const Vec3 x1 = farHit(t.Q, t.referenceOrigin, t.referenceQo, t.referenceC, referenceDirection);
  const Vec3 w = mulTransposed(t.testFromWorld, testDirectionAtReference);
  const Vec3 x2 = farHit(t.Q, t.testOrigin, t.testQo, t.testC, w);
  const float dx = x1.x - x2.x, dy = x1.y - x2.y, dz = x1.z - x2.z;
  return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

/// Maps a normalised position value to the pose value lower + (upper − lower)·x.
VELDOR_HD inline float denormalise(float x, float lower, float upper) {
  return (upper - lower) * x + lower;
}

}  // namespace veldor::kernel
