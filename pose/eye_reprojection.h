#pragma once
// The pixel geometry of a registration, written once as templates for plain doubles and for automatic
// differentiation: a pixel of one camera is undistorted, cast as a ray onto the posed eye ellipsoid,
// and the hit is projected into the other camera and distorted. Frames: the world is the eye frame;
// the reference camera stands at its centre C_r looking along +z; the test camera maps a world point
// X to R·X − (t + C_t) with R = Rx·Ry·Rz of the pose's rotation (degrees).

#include "geometry/lens_distortion.h"

#include <cmath>

namespace veldor {

/// What the reprojection needs of one camera, in pixels and eye units.
struct PinholeTerms {
  double focalPixels = 1.0;  // focal length / pixel size
  double cx = 0.0;           // principal point, pixels
  double cy = 0.0;
  double centreZ = -22.0;  // z of the camera centre in its reference placement
  DistortionFrame frame;   // where its lens distortion acts
};

namespace reprojection {

using std::cos;
using std::sin;
using std::sqrt;

/// Writes R = Rx(a)·Ry(b)·Rz(g) (row-major) for angles in degrees.
template <typename T>
void eulerRotation(const T* degrees, T* R) {
  const double toRadians = 3.14159265358979323846 / 180.0;
  const T a = degrees[0] * toRadians, b = degrees[1] * toRadians, g = degrees[2] * toRadians;
  const T ca = cos(a), sa = sin(a), cb = cos(b), sb = sin(b), cg = cos(g), sg = sin(g);
  // Rx·Ry = [[cb, 0, sb], [sa·sb, ca, −sa·cb], [−ca·sb, sa, ca·cb]], then times Rz.
  R[0] = cb * cg;
  R[1] = -cb * sg;
  R[2] = sb;
  R[3] = sa * sb * cg + ca * sg;
  R[4] = -sa * sb * sg + ca * cg;
  R[5] = -sa * cb;
  R[6] = -ca * sb * cg + sa * sg;
  R[7] = ca * sb * sg + sa * cg;
  R[8] = ca * cb;
}

/// Writes the quadric Q = Reᵀ·diag(1/A², 1/B², 1/C²)·Re of the pose's eye (pose values 6..11).
template <typename T>
void eyeQuadric(const T* pose, T* Q) {
  T Re[9];
  eulerRotation(pose + 9, Re);
  const T inverseSquares[3] = {T(1.0) / (pose[6] * pose[6]), T(1.0) / (pose[7] * pose[7]),
                               T(1.0) / (pose[8] * pose[8])};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      Q[3 * r + c] = Re[r] * inverseSquares[0] * Re[c] + Re[3 + r] * inverseSquares[1] * Re[3 + c] +
                     Re[6 + r] * inverseSquares[2] * Re[6 + c];
    }
  }
}

template <typename T>
T quadraticForm(const T* Q, const T* u, const T* v) {
  return u[0] * (Q[0] * v[0] + Q[1] * v[1] + Q[2] * v[2]) + u[1] * (Q[3] * v[0] + Q[4] * v[1] + Q[5] * v[2]) +
         u[2] * (Q[6] * v[0] + Q[7] * v[1] + Q[8] * v[2]);
}

/// Writes the far hit of the ray origin + s·direction with the eye XᵀQX = 1; false on a miss.
template <typename T>
bool farHit(const T* Q, const T* origin, const T* direction, T* hit) {
  const T a = quadraticForm(Q, direction, direction);
  const T b = quadraticForm(Q, direction, origin);
  const T c = quadraticForm(Q, origin, origin) - T(1.0);
  const T discriminant = b * b - a * c;
  if (!(discriminant > T(0.0))) return false;
  const T s = (sqrt(discriminant) - b) / a;
  for (int k = 0; k < 3; ++k) hit[k] = origin[k] + s * direction[k];
  return true;
}

/// Writes the pixel (x, y) of a point given in a camera's own frame, seen through the camera's lens
/// (k1, k2); false when the point is not in front.
template <typename T>
bool projectInCamera(const PinholeTerms& camera, const T* pointInCamera, const T* lens, T* pixel) {
  if (!(pointInCamera[2] > T(0.0))) return false;
  pixel[0] = camera.focalPixels * pointInCamera[0] / pointInCamera[2] + camera.cx;
  pixel[1] = camera.focalPixels * pointInCamera[1] / pointInCamera[2] + camera.cy;
  distortPixel(lens[0], lens[1], camera.frame, pixel[0], pixel[1]);
  return true;
}

/// Writes the direction, in the camera's own frame, of the ray through an observed pixel of the camera
/// with lens (k1, k2).
template <typename T>
void rayInCamera(const PinholeTerms& camera, const T* lens, double observedX, double observedY, T* direction) {
  T x(0.0), y(0.0);
  undistortObservedPixel(lens[0], lens[1], camera.frame, observedX, observedY, x, y);
  direction[0] = (x - camera.cx) / camera.focalPixels;
  direction[1] = (y - camera.cy) / camera.focalPixels;
  direction[2] = T(1.0);
}

}  // namespace reprojection

/// What a pose gives every correspondence alike: the eye's quadric Q, the test camera's rotation R and
/// its shift t + C_t (the test camera maps a world point X to R·X − (t + C_t)). Pose values in search
/// order: translation, rotation in degrees, radii, ellipsoid rotation in degrees.
template <typename T>
struct PoseTerms {
  T Q[9];
  T R[9];
  T shift[3];

  PoseTerms(const T* pose, const PinholeTerms& test) {
    reprojection::eyeQuadric(pose, Q);
    reprojection::eulerRotation(pose + 3, R);
    shift[0] = pose[0];
    shift[1] = pose[1];
    shift[2] = pose[2] + test.centreZ;
  }
};

/// Writes where the reference camera's observed pixel lands in the test image (observed, distorted)
/// under the pose terms, the reference camera's lens and the test camera's (each (k1, k2)); false where
/// its ray misses the eye or the hit lies behind the test camera.
template <typename T>
bool referencePixelInTest(const PinholeTerms& reference, const PinholeTerms& test, const PoseTerms<T>& terms,
                          const T* referenceLens, const T* testLens, double x, double y, T* pixel) {
  using namespace reprojection;
  T direction[3], hit[3];
  rayInCamera(reference, referenceLens, x, y, direction);
  const T origin[3] = {T(0.0), T(0.0), T(reference.centreZ)};
  if (!farHit(terms.Q, origin, direction, hit)) return false;
  const T* R = terms.R;
  T inTest[3];
  for (int r = 0; r < 3; ++r) {
    inTest[r] = R[3 * r] * hit[0] + R[3 * r + 1] * hit[1] + R[3 * r + 2] * hit[2] - terms.shift[r];
  }
  return projectInCamera(test, inTest, testLens, pixel);
}

/// Writes where the test camera's observed pixel lands in the reference image (observed, distorted):
/// its ray starts at Rᵀ·(t + C_t) and runs along Rᵀ of its direction in the camera's own frame.
template <typename T>
bool testPixelInReference(const PinholeTerms& reference, const PinholeTerms& test, const PoseTerms<T>& terms,
                          const T* referenceLens, const T* testLens, double x, double y, T* pixel) {
  using namespace reprojection;
  T local[3], hit[3];
  rayInCamera(test, testLens, x, y, local);
  const T* R = terms.R;
  const T* shift = terms.shift;
  T origin[3], direction[3];
  for (int c = 0; c < 3; ++c) {
    origin[c] = R[c] * shift[0] + R[3 + c] * shift[1] + R[6 + c] * shift[2];
    direction[c] = R[c] * local[0] + R[3 + c] * local[1] + R[6 + c] * local[2];
  }
  if (!farHit(terms.Q, origin, direction, hit)) return false;
  const T inReference[3] = {hit[0], hit[1], hit[2] - reference.centreZ};
  return projectInCamera(reference, inReference, referenceLens, pixel);
}

/// The symmetric reprojection residual of one correspondence (reference pixel, test pixel), both as
/// observed (distorted): residual 0..1 is the reference pixel cast onto the eye and seen by the test
/// camera minus the test pixel, residual 2..3 the test pixel cast and seen by the reference camera minus
/// the reference pixel. Each camera's lens is (k1, k2): one lens shared by both cameras, or one per
/// camera. Returns false where a ray misses the eye or a hit lies behind a camera.
struct SymmetricReprojection {
  PinholeTerms reference;
  PinholeTerms test;
  double referencePixel[2];
  double testPixel[2];

  /// The residual with one lens shared by both cameras.
  template <typename T>
  bool operator()(const T* pose, const T* lens, T* residual) const {
    return residuals(PoseTerms<T>(pose, test), lens, lens, residual);
  }

  /// The residual with a lens per camera.
  template <typename T>
  bool operator()(const T* pose, const T* referenceLens, const T* testLens, T* residual) const {
    return residuals(PoseTerms<T>(pose, test), referenceLens, testLens, residual);
  }

  /// The same residual from pose terms already built for the pose.
  template <typename T>
  bool residuals(const PoseTerms<T>& terms, const T* referenceLens, const T* testLens, T* residual) const {
    T pixel[2];
    if (!referencePixelInTest(reference, test, terms, referenceLens, testLens, referencePixel[0], referencePixel[1],
                              pixel)) {
      return false;
    }
    residual[0] = pixel[0] - testPixel[0];
    residual[1] = pixel[1] - testPixel[1];
    if (!testPixelInReference(reference, test, terms, referenceLens, testLens, testPixel[0], testPixel[1], pixel)) {
      return false;
    }
    residual[2] = pixel[0] - referencePixel[0];
    residual[3] = pixel[1] - referencePixel[1];
    return true;
  }
};

}  // namespace veldor
