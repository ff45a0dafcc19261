// How far the fast vessel maps and junctions are from the plain computation of the same method (the
// double-precision vesselness over the whole image, the library's morphology and thinning), on the
// images given: per image the share of pixels on which the maps agree and the share of junctions with
// one of the other's within 1 pixel (both ways), then the worst of each.
//
//   bench_vessel_agreement IMAGE...
//
// Each image is read as veldor reads it, with its default field-of-view mask.

#include "imaging/bifurcations.h"
#include "imaging/image_loading.h"
#include "imaging/vessel_segmentation.h"
#include "synth/plain_vessel_segmentation.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <vector>

namespace {

// The share of `points` with one of `others` within 1 pixel in both coordinates.
double shareMatched(const std::vector<cv::Point2f>& points, const std::vector<cv::Point2f>& others) {
  if (points.empty()) return 1.0;
  int matched = 0;
  for (const cv::Point2f& p : points) {
    matched += std::any_of(others.begin(), others.end(), [&](const cv::Point2f& q) {
      return std::abs(p.x - q.x) <= 1.0f && std::abs(p.y - q.y) <= 1.0f;
    });
  }
  return static_cast<double>(matched) / static_cast<double>(points.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_vessel_agreement IMAGE..." << std::endl;
    return 1;
  }
  double worstMap = 1.0, worstJunctions = 1.0;
  std::cout << std::fixed;
  for (int k = 1; k < argc; ++k) {
    const cv::Mat image = veldor::readImage(argv[k], true, std::cerr);
    if (image.empty()) return 1;
    const cv::Mat mask = veldor::buildDefaultMask(image);
    cv::Mat fast = veldor::segmentVessels(image, mask);
    const cv::Mat plain = veldor::testing::plainVesselSegmentation(image, mask);
    const double mapAgreement = 1.0 - static_cast<double>(cv::countNonZero(fast != plain)) / image.total();
    const std::vector<cv::Point2f> plainJunctions = veldor::testing::plainBifurcations(plain);
    const std::vector<cv::Point2f> fastJunctions = veldor::findBifurcations(fast);
    const double junctions =
        std::min(shareMatched(fastJunctions, plainJunctions), shareMatched(plainJunctions, fastJunctions));
    worstMap = std::min(worstMap, mapAgreement);
    worstJunctions = std::min(worstJunctions, junctions);
    std::cout << argv[k] << ": maps agree on " << std::setprecision(4) << 100.0 * mapAgreement << " % of pixels ("
              << cv::countNonZero(plain) << " vessel pixels plainly), " << fastJunctions.size() << " junctions against "
              << plainJunctions.size() << ", " << std::setprecision(1) << 100.0 * junctions
              << " % matched within 1 px" << std::endl;
  }
  std::cout << "worst: maps " << std::setprecision(4) << 100.0 * worstMap << " %, junctions " << std::setprecision(1)
            << 100.0 * worstJunctions << " %" << std::endl;
  return 0;
}
