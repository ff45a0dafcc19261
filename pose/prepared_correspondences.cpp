#include "pose/prepared_correspondences.h"

#include "pose/wide_vectors.h"

#include "pose/objective.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace veldor {

namespace {

kernel::Vec3 rowPoint(const cv::Mat& points, int row) {
  const float* p = points.ptr<float>(row);
  return {p[0], p[1], p[2]};
}

kernel::Vec3 centreOf(const CameraModel& camera) {
  cv::Mat centre;
  camera.centre.convertTo(centre, CV_32F);
  centre = centre.reshape(1, 1);
  return {centre.at<float>(0, 0), centre.at<float>(0, 1), centre.at<float>(0, 2)};
}

cv::Mat asFloatRows(const cv::Mat& points) {
  cv::Mat out;
  points.convertTo(out, CV_32F);
  return out.channels() == 1 ? out : out.reshape(1, out.rows);
}

}  // namespace

PreparedCorrespondences prepareCorrespondences(const cv::Mat& referenceSensorPoints,
                                               const cv::Mat& testSensorPoints, const CameraModel& camera,
                                               float keptFraction) {
  const cv::Mat reference = asFloatRows(referenceSensorPoints);
  const cv::Mat test = asFloatRows(testSensorPoints);
  if (reference.rows != test.rows) {
    throw std::invalid_argument("prepareCorrespondences: " + std::to_string(reference.rows) +
                                " reference points but " + std::to_string(test.rows) + " test points");
  }
  if (reference.rows > 0 && (reference.cols < 3 || test.cols < 3)) {
    throw std::invalid_argument("prepareCorrespondences: sensor points need at least 3 columns");
  }
  PreparedCorrespondences prepared;
  prepared.count = reference.rows;
  prepared.kept = keptCount(prepared.count, keptFraction);
  prepared.cameraCentre = centreOf(camera);
  const auto n = static_cast<std::size_t>(prepared.count);
  for (auto* v : {&prepared.referenceX, &prepared.referenceY, &prepared.referenceZ, &prepared.testX,
                  &prepared.testY, &prepared.testZ}) {
    v->resize(n);
  }
  for (int i = 0; i < prepared.count; ++i) {
    const kernel::Vec3 u = kernel::unitDirection(prepared.cameraCentre, rowPoint(reference, i));
    const kernel::Vec3 w = kernel::unitDirection(prepared.cameraCentre, rowPoint(test, i));
    prepared.referenceX[i] = u.x;
    prepared.referenceY[i] = u.y;
    prepared.referenceZ[i] = u.z;
    prepared.testX[i] = w.x;
    prepared.testY[i] = w.y;
    prepared.testZ[i] = w.z;
  }
  return prepared;
}

// The hot loop: one pass over contiguous arrays with loop-invariant pose terms, which the compiler
// vectorises. The terms are copied to a local so the stores cannot alias them. Besides the AVX2 and
// baseline clones it has an AVX-512 one, whose 32 vector registers hold the pose terms without
// spilling; the file is built without contraction into fused multiply-adds, so all clones round alike.
VELDOR_WIDE_VECTORS void computeDistances(const kernel::PoseTerms& terms, const PreparedCorrespondences& prepared,
                                             float* distances) {
  const kernel::PoseTerms t = terms;
  const int n = prepared.count;
  const float* __restrict rx = prepared.referenceX.data();
  const float* __restrict ry = prepared.referenceY.data();
  const float* __restrict rz = prepared.referenceZ.data();
  const float* __restrict tx = prepared.testX.data();
  const float* __restrict ty = prepared.testY.data();
  const float* __restrict tz = prepared.testZ.data();
  float* __restrict out = distances;
  for (int i = 0; i < n; ++i) {
    out[i] = kernel::correspondenceDistance(t, {rx[i], ry[i], rz[i]}, {tx[i], ty[i], tz[i]});
  }
}

}  // namespace veldor
