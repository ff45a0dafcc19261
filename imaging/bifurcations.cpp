#include "imaging/bifurcations.h"

#include "imaging/thinning.h"

#include <cstdint>

namespace veldor {
namespace {

// The number of branches leaving skeleton pixel (i, j): its set neighbours, less one for every pair
// of ring-adjacent neighbours that are both set, once there are more than two.
int branchCount(const cv::Mat& skeleton, int i, int j) {
  const std::uint8_t* above = skeleton.ptr<std::uint8_t>(i - 1);
  const std::uint8_t* here = skeleton.ptr<std::uint8_t>(i);
  const std::uint8_t* below = skeleton.ptr<std::uint8_t>(i + 1);
  // Clockwise from north: N, NE, E, SE, S, SW, W, NW.
  const int ring[8] = {above[j], above[j + 1], here[j + 1], below[j + 1],
                       below[j], below[j - 1], here[j - 1], above[j - 1]};
  int sum = 0;
  for (int value : ring) sum += value;
  int count = sum / 255;
  if (count > 2) {
    for (int k = 0; k < 8; ++k) {
      if (ring[k] + ring[(k + 1) % 8] == 510) --count;
    }
  }
  return count;
}

}  // namespace

std::vector<cv::Point2f> findBifurcations(cv::Mat& vesselMap) {
  std::vector<cv::Point2f> points;
  for (const cv::Point& p : thinToSkeleton(vesselMap)) {
    if (p.y < 1 || p.y >= vesselMap.rows - 1 || p.x < 1 || p.x >= vesselMap.cols - 1) continue;
    if (branchCount(vesselMap, p.y, p.x) > 2) points.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  return points;
}

}  // namespace veldor
