#include "imaging/field_of_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veldor {

namespace {

constexpr int kDraws = 400;            // three-pixel circles tried
constexpr int kScoredRimPixels = 2000;  // rim pixels a drawn circle is scored on at most
constexpr double kTolerance = 1.5;     // pixels off a circle that still lie on it
constexpr int kMinimumRim = 24;        // rim pixels needed for a disc

std::vector<cv::Point2d> rimPixels(const cv::Mat& mask);
bool circleThrough(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c, cv::Point2d& centre,
                   double& radius);
std::vector<cv::Point2d> pixelsNear(const std::vector<cv::Point2d>& rim, const cv::Point2d& centre, double radius);
void fitDistances(const std::vector<cv::Point2d>& points, cv::Point2d& centre, double& radius);

}  // namespace

FieldOfViewDisc fitFieldOfViewDisc(const cv::Mat& mask) {
  FieldOfViewDisc disc;
  if (mask.empty()) return disc;
  CV_Assert(mask.type() == CV_8UC1);
  const std::vector<cv::Point2d> rim = rimPixels(mask);
  if (static_cast<int>(rim.size()) < kMinimumRim) return disc;

  const int stride = std::max(1, static_cast<int>(rim.size()) / kScoredRimPixels);
  const double largest = std::max(mask.rows, mask.cols);
  cv::RNG rng(0x5eed);
  int bestCount = 0;
  cv::Point2d bestCentre;
  double bestRadius = 0.0;
  for (int draw = 0; draw < kDraws; ++draw) {
    const int n = static_cast<int>(rim.size());
    cv::Point2d centre;
    double radius = 0.0;
    if (!circleThrough(rim[rng.uniform(0, n)], rim[rng.uniform(0, n)], rim[rng.uniform(0, n)], centre, radius)) continue;
    if (radius < 8.0 || radius > largest) continue;
    int count = 0;
    for (std::size_t i = 0; i < rim.size(); i += stride) {
      if (std::abs(std::hypot(rim[i].x - centre.x, rim[i].y - centre.y) - radius) <= kTolerance) ++count;
    }
    if (count > bestCount) {
      bestCount = count;
      bestCentre = centre;
      bestRadius = radius;
    }
  }
  if (bestCount == 0) return disc;
  // Two rounds: the drawn circle's rim pixels fitted, then those near the fitted circle fitted again.
  for (int round = 0; round < 2; ++round) {
    const std::vector<cv::Point2d> near = pixelsNear(rim, bestCentre, bestRadius);
    if (static_cast<int>(near.size()) < kMinimumRim) return disc;
    fitDistances(near, bestCentre, bestRadius);
  }
  disc.centre = bestCentre;
  disc.radius = bestRadius;
  disc.rimPixels = static_cast<int>(pixelsNear(rim, bestCentre, bestRadius).size());
  disc.found = disc.rimPixels >= kMinimumRim;
  return disc;
}

CameraModel buildDiscCentredCamera(float fovDegrees, float lensToCorneaDistance, float pixelSize,
                                   const cv::Mat& image, const cv::Mat& mask, const std::string& imageName,
                                   FieldOfViewDisc* disc) {
  CameraModel camera = buildCameraModel(fovDegrees, lensToCorneaDistance, pixelSize, image, mask, imageName);
  const FieldOfViewDisc found = fitFieldOfViewDisc(mask);
  if (found.found) {
    placePrincipalPoint(camera, found.centre);
    // A disc the image cuts off on every side is wider than the mask's extent: its diameter then comes
    // from the fitted circle (rim pixels lie about half a pixel inside the disc's edge).
    const float diameter = static_cast<float>(2.0 * found.radius + 2.0);
    if (diameter > static_cast<float>(fieldOfViewExtent(mask)) + 1.0f) setFieldOfViewExtent(camera, diameter);
  }
  if (disc) *disc = found;
  return camera;
}

namespace {

// Pixels equal to 255 with a 4-neighbour inside the image that is not.
std::vector<cv::Point2d> rimPixels(const cv::Mat& mask) {
  std::vector<cv::Point2d> rim;
  for (int r = 0; r < mask.rows; ++r) {
    const uchar* row = mask.ptr<uchar>(r);
    const uchar* above = r > 0 ? mask.ptr<uchar>(r - 1) : nullptr;
    const uchar* below = r + 1 < mask.rows ? mask.ptr<uchar>(r + 1) : nullptr;
    for (int c = 0; c < mask.cols; ++c) {
      if (row[c] != 255) continue;
      const bool edge = (c > 0 && row[c - 1] != 255) || (c + 1 < mask.cols && row[c + 1] != 255) ||
                        (above && above[c] != 255) || (below && below[c] != 255);
      if (edge) rim.emplace_back(c, r);
    }
  }
  return rim;
}

bool circleThrough(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& c, cv::Point2d& centre,
                   double& radius) {
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double d = 2.0 * (bx * cy - by * cx);
  if (std::abs(d) < 1e-9) return false;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double ux = (cy * b2 - by * c2) / d, uy = (bx * c2 - cx * b2) / d;
  centre = {a.x + ux, a.y + uy};
  radius = std::hypot(ux, uy);
  return true;
}

std::vector<cv::Point2d> pixelsNear(const std::vector<cv::Point2d>& rim, const cv::Point2d& centre, double radius) {
  std::vector<cv::Point2d> near;
  for (const cv::Point2d& p : rim) {
    if (std::abs(std::hypot(p.x - centre.x, p.y - centre.y) - radius) <= kTolerance) near.push_back(p);
  }
  return near;
}

// Gauss-Newton steps on the distances of the points from the circle, from the given centre and radius.
void fitDistances(const std::vector<cv::Point2d>& points, cv::Point2d& centre, double& radius) {
  for (int iteration = 0; iteration < 20; ++iteration) {
    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d gradient(0.0, 0.0, 0.0);
    for (const cv::Point2d& p : points) {
      const double dx = p.x - centre.x, dy = p.y - centre.y;
      const double distance = std::hypot(dx, dy);
      if (distance < 1e-9) continue;
      const cv::Vec3d j(-dx / distance, -dy / distance, -1.0);  // derivative of distance − radius
      const double residual = distance - radius;
      normal += j * j.t();
      gradient += j * residual;
    }
    cv::Vec3d step;
    if (!cv::solve(normal, -gradient, step, cv::DECOMP_CHOLESKY)) return;
    centre.x += step[0];
    centre.y += step[1];
    radius += step[2];
    if (std::abs(step[0]) + std::abs(step[1]) + std::abs(step[2]) < 1e-9) return;
  }
}

}  // namespace
}  // namespace veldor
