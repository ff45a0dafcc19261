/*
 * Finds where rays from a camera leave the eye ellipsoid. prepareRays builds the quadric Q =
 * Rᵀ·D·R once, with D = diag(1/r²), and precomputes Q·o and oᵀ·Q·o − 1 for the shared origin o.
 * intersectOne then normalises each ray's direction and takes the larger root of the ray-quadric
 * quadratic. sampleHemisphere provides unit-sphere points to cast. backProjectCorrespondences
 * casts the reference sensor points from the unposed camera centre, and the test sensor points
 * after moving them and the centre by the inverse pose.
 */
#include "geometry/ray_ellipsoid.h"

#include "geometry/projection.h"
#include "geometry/vector3.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace veldor {

namespace {

// The quadric of an ellipsoid and the per-origin terms of its intersection with rays from `origin`.
struct EllipsoidRays {
  // Q row-major: Q[3·row + column].
  float Q[9];
  cv::Vec3f origin;
  cv::Vec3f Qo;  // Q·origin
  float c;       // originᵀ·Q·origin − 1
};

// Returns float(Σ a_k·b_k) with the sum taken in double.
float dotInDouble(const float* a, const float* b) {
  return static_cast<float>(static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] +
                            static_cast<double>(a[2]) * b[2]);
}

// Returns Q·v, each component summed in double and rounded to float (as a float matrix product).
cv::Vec3f multiply(const float Q[9], const cv::Vec3f& v) {
  return {dotInDouble(Q, v.val), dotInDouble(Q + 3, v.val), dotInDouble(Q + 6, v.val)};
}

EllipsoidRays prepareRays(const cv::Mat& origin, const cv::Mat& radii, const cv::Mat& ellipsoidRotation) {
  const cv::Vec3f r = readVector3(radii);
  // Radii (12, 12, 11) give D = diag(1/144, 1/144, 1/121).
  const cv::Mat D = (cv::Mat_<float>(3, 3) << 1.0f / (r[0] * r[0]), 0, 0,  //
                     0, 1.0f / (r[1] * r[1]), 0,                          //
                     0, 0, 1.0f / (r[2] * r[2]));
  const cv::Mat eyeFromWorld = eulerToRotation(ellipsoidRotation);  // the eye's principal axes from world axes
  const cv::Mat eyeFromWorldTD = eyeFromWorld.t() * D;
  // Xᵀ·Q·X = (R·X)ᵀ·D·(R·X): a world point is rotated into the eye's principal axes and then
  // tested against the axis-aligned ellipsoid.
  const cv::Mat Q = eyeFromWorldTD * eyeFromWorld;
  EllipsoidRays rays;
  for (int i = 0; i < 9; ++i) rays.Q[i] = Q.at<float>(i / 3, i % 3);
  rays.origin = readVector3(origin);
  rays.Qo = multiply(rays.Q, rays.origin);
  const double oQo = static_cast<double>(rays.origin[0]) * rays.Qo[0] +
                     static_cast<double>(rays.origin[1]) * rays.Qo[1] +
                     static_cast<double>(rays.origin[2]) * rays.Qo[2];
  // c < 0 when the origin is inside the ellipsoid, so b² − a·c ≥ b² and every nonzero ray hits; c
  // > 0 outside, where rays may miss.
  rays.c = static_cast<float>(oQo - 1.0);
  return rays;
}

// Writes the far hit of the ray from rays.origin through `point` as (x, y, z, 1); NaN on a miss.
void intersectOne(const EllipsoidRays& rays, const float* point, float* out) {
  const cv::Vec3f& o = rays.origin;
  cv::Vec3f d(point[0] - o[0], point[1] - o[1], point[2] - o[2]);
  // A point equal to the origin gives n = 0, and the division fills d with NaN.
  const float n = std::sqrt(d[1] * d[1] + d[0] * d[0] + d[2] * d[2]);
  d[0] /= n;
  d[1] /= n;
  d[2] /= n;
  const cv::Vec3f Qd = multiply(rays.Q, d);
  // Substituting o + t·d into Xᵀ·Q·X = 1 gives a·t² + 2·b·t + c = 0 with a = dᵀ·Q·d and b =
  // dᵀ·Q·o; for a unit sphere and o = 0, a = 1, b = 0, c = −1, so t = 1.
  const float a = dotInDouble(d.val, Qd.val);
  const float b = dotInDouble(d.val, rays.Qo.val);
  // The larger root of a·t² + 2·b·t + c = 0: the far wall along the ray.
  const float t = (std::sqrt(b * b - a * rays.c) - b) * (1.0f / a);
  out[0] = o[0] + t * d[0];
  out[1] = o[1] + t * d[1];
  out[2] = o[2] + t * d[2];
  out[3] = 1.0f;
}

cv::Mat intersect(const cv::Mat& points, const cv::Mat& origin, const cv::Mat& radii,
                  const cv::Mat& ellipsoidRotation, const uchar* mask) {
  const cv::Mat p = asFloatPoints(points);
  // Filled with 1 so the fourth column needs no write and rows skipped by the mask stay (1, 1, 1,
  // 1).
  cv::Mat out(p.rows, 4, CV_32F, cv::Scalar(1.0f));
  // Empty input returns before the column check and the quadric setup.
  if (p.rows == 0) return out;
  CV_Assert(p.cols >= 3);
  const EllipsoidRays rays = prepareRays(origin, radii, ellipsoidRotation);
  for (int i = 0; i < p.rows; ++i) {
    if (mask != nullptr && mask[i] != 255) continue;
    intersectOne(rays, p.ptr<float>(i), out.ptr<float>(i));
  }
  return out;
}

}  // namespace

cv::Mat intersectRaysWithEllipsoid(const cv::Mat& points, const cv::Mat& origin, const cv::Mat& radii,
                                   const cv::Mat& ellipsoidRotation) {
  return intersect(points, origin, radii, ellipsoidRotation, nullptr);
}

cv::Mat intersectRaysWithEllipsoid(const cv::Mat& points, const cv::Mat& origin, const cv::Mat& radii,
                                   const cv::Mat& ellipsoidRotation, const cv::Mat& mask) {
  CV_Assert(mask.depth() == CV_8U && mask.total() >= static_cast<size_t>(points.rows));
  // A continuous copy lets the mask be read as one byte per row index.
  const cv::Mat bytes = mask.isContinuous() ? mask : mask.clone();
  return intersect(points, origin, radii, ellipsoidRotation, bytes.ptr<uchar>(0));
}

namespace {

// Counts the values first, first + step, … (float accumulation) that do not exceed last.
int countSteps(float first, float last, float step) {
  int count = 0;
  // Counts by the same float accumulation sampleHemisphere uses; step 1 gives 181 values for both
  // 0..180 and −90..90.
  for (float v = first; v <= last; v += step) {
    // A step below v's float resolution leaves v unchanged and would loop forever.
    if (v + step == v) {
      throw std::invalid_argument("The angle step " + std::to_string(step) +
                                  " is too small to advance the hemisphere sampling");
    }
    ++count;
  }
  return count;
}

}  // namespace

cv::Mat sampleHemisphere(float angleStep) {
  if (!(angleStep > 0.0f)) {
    throw std::invalid_argument("The angle step must be positive, got " + std::to_string(angleStep));
  }
  const int longitudes = countSteps(0.0f, 180.0f, angleStep);
  const int latitudes = countSteps(-90.0f, 90.0f, angleStep);
  // Checked in 64 bits before the product is used as a row count, so it cannot overflow int.
  if (static_cast<long long>(longitudes) * latitudes > std::numeric_limits<int>::max()) {
    throw std::invalid_argument("The angle step " + std::to_string(angleStep) + " gives too many hemisphere samples");
  }
  cv::Mat out(longitudes * latitudes, 4, CV_32F);
  float longitude = 0.0f;
  for (int i = 0; i < longitudes; ++i, longitude += angleStep) {
    const float phi = degreesToRadians(longitude);
    const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    float latitude = -90.0f;
    for (int j = 0; j < latitudes; ++j, latitude += angleStep) {
      const float lambda = degreesToRadians(latitude);
      const float cosLambda = std::cos(lambda);
      float* row = out.ptr<float>(i * latitudes + j);
      // sin φ ≥ 0 for φ in [0°, 180°] keeps z ≥ 0; longitude 90, latitude 0 gives (0, 0, 1) up to
      // rounding.
      row[0] = cosLambda * cosPhi;
      row[1] = std::sin(lambda);
      row[2] = cosLambda * sinPhi;
      row[3] = 1.0f;
    }
  }
  return out;
}

std::pair<cv::Mat, cv::Mat> backProjectCorrespondences(const RegistrationCase& registrationCase) {
  const EyePose& pose = registrationCase.pose;
  const CameraModel& camera = registrationCase.camera;
  // The reference rays start at the camera centre with no pose applied.
  cv::Mat pointsInReference = intersectRaysWithEllipsoid(registrationCase.referenceSensorPoints, camera.centre,
                                                         pose.radii, pose.ellipsoidRotation);
  // The posed test camera: its reference placement moved by worldFromTest = [Rᵀ | Rᵀ·t].
  const cv::Mat worldFromTest = invertRigidTransform(eulerToRotation(pose.rotation), negateVector(pose.translation));
  const cv::Vec3f centre = readVector3(camera.centre);
  const cv::Mat centreHomogeneous = (cv::Mat_<float>(4, 1) << centre[0], centre[1], centre[2], 1.0f);
  const cv::Mat testOrigin = worldFromTest * centreHomogeneous;
  // Sensor points and origin go through the same transform, so the test rays keep their geometry
  // relative to the camera.
  const cv::Mat testPointsInWorld = transformRows(registrationCase.testSensorPoints, worldFromTest);
  cv::Mat pointsInTest =
      intersectRaysWithEllipsoid(testPointsInWorld, testOrigin, pose.radii, pose.ellipsoidRotation);
  return {pointsInReference, pointsInTest};
}

}  // namespace veldor
