/*
 * Paints a fundus-like test picture with per-pixel shading and OpenCV drawing calls; every random
 * choice comes from one generator seeded by `seed`, so the same seed gives the same image.
 */
#include "synth/fundus_like_image.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace veldor::testing {

cv::Mat fundusLikeImage(int size, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat image(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
  const cv::Point2f centre(size / 2.0f, size / 2.0f);
  // Pixels beyond 0.47·size from the centre stay black; inside, brightness falls from full at the
  // centre to 0.55 at the rim.
  const float radius = size * 0.47f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float r = std::hypot(x - centre.x, y - centre.y) / radius;
      if (r > 1.0f) continue;
      const float shade = 1.0f - 0.45f * r * r;
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(30 * shade), cv::saturate_cast<uchar>(80 * shade),
                                            cv::saturate_cast<uchar>(190 * shade));
    }
  }
  const cv::Point disc(static_cast<int>(size * 0.62f), static_cast<int>(size * 0.48f));
  cv::circle(image, disc, size / 14, cv::Scalar(120, 200, 250), cv::FILLED, cv::LINE_AA);
  // Fourteen vessels each walk 40 steps of 9 pixels from the optic disc, turning by up to 0.35 rad
  // per step; width starts at 2..5 and drops by one after every ninth step, but never below 2.
  for (int v = 0; v < 14; ++v) {
    cv::Point2f p(static_cast<float>(disc.x), static_cast<float>(disc.y));
    float heading = rng.uniform(0.0f, 6.2832f);
    int thickness = rng.uniform(2, 6);
    for (int s = 0; s < 40; ++s) {
      heading += rng.uniform(-0.35f, 0.35f);
      const cv::Point2f q = p + cv::Point2f(std::cos(heading), std::sin(heading)) * 9.0f;
      cv::line(image, p, q, cv::Scalar(20, 40, 90), thickness, cv::LINE_AA);
      if (s % 9 == 8 && thickness > 2) --thickness;
      p = q;
    }
  }
  for (int k = 0; k < 60; ++k) {
    const cv::Point spot(rng.uniform(size / 5, 4 * size / 5), rng.uniform(size / 5, 4 * size / 5));
    const int shade = rng.uniform(0, 2) ? 60 : 230;
    cv::circle(image, spot, rng.uniform(1, 4), cv::Scalar(shade / 3, shade / 2, shade), cv::FILLED, cv::LINE_AA);
  }
  cv::GaussianBlur(image, image, cv::Size(3, 3), 0.8);
  return image;
}

}  // namespace veldor::testing
