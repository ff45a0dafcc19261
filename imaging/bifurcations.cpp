#include "imaging/bifurcations.h"

#include "imaging/set_pixels.h"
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
  thinSkeleton(vesselMap);
  std::vector<cv::Point2f> points;
  for (int i = 1; i < vesselMap.rows - 1; ++i) {
    const std::uint8_t* row = vesselMap.ptr<std::uint8_t>(i);
    for (int j = nextSetPixel(row, 1, vesselMap.cols - 1); j < vesselMap.cols - 1;
         j = nextSetPixel(row, j + 1, vesselMap.cols - 1)) {
      if (row[j] == 255 && branchCount(vesselMap, i, j) > 2) {
        points.emplace_back(static_cast<float>(j), static_cast<float>(i));
      }
    }
  }
  return points;
}

}  // namespace veldor
