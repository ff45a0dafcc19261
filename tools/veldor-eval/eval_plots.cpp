/*
 * Draws veldor-eval's pictures with OpenCV. successCurvePlot charts the rates produced by
 * successCurve. checkerboard and colourBlend both bring the registered image to the reference's
 * size in BGR through asColour, take its coverage from coverageOf, and hatch uncovered pixels
 * using hatchPeriod and hatchColour. Their per-row loops run under cv::parallel_for_, where each
 * chunk of rows writes only its own output rows.
 */
#include "tools/veldor-eval/eval_plots.h"

#include <opencv2/core/utility.hpp>

namespace veldor::tools {

cv::Mat successCurvePlot(const std::vector<double>& curve) {
  cv::Mat plot(480, 640, CV_8UC3, cv::Scalar::all(255));
  const cv::Rect area(70, 40, 540, 370);
  // Thresholds 0..25 map to x 70..610 and rates 0..1 map to y 410..40, with y flipped so higher
  // rates sit higher. For example, threshold 5 lands at x = 70 + round(5/25 * 540) = 178, and rate
  // 0.5 at y = 40 + 370 - 185 = 225.
  auto toPixel = [&](double threshold, double rate) {
    return cv::Point(area.x + cvRound((threshold - 0.0) / kMaxThreshold * area.width),
                     area.y + area.height - cvRound(rate * area.height));
  };
  const cv::Scalar grid(225, 225, 225), ink(40, 40, 40), curveColour(180, 90, 20);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  // Vertical grid lines and labels are drawn at thresholds 0, 5, 10, 15, 20 and 25.
  for (int t = 0; t <= kMaxThreshold; t += 5) {
    cv::line(plot, toPixel(t, 0.0), toPixel(t, 1.0), grid, 1);
    cv::putText(plot, std::to_string(t), toPixel(t, 0.0) + cv::Point(-8, 22), font, 0.45, ink, 1, cv::LINE_AA);
  }
  // Horizontal grid lines are drawn at rates 0, 0.2, ..., 1, labelled to one decimal.
  for (int k = 0; k <= 5; ++k) {
    const double rate = k / 5.0;
    cv::line(plot, toPixel(0, rate), toPixel(kMaxThreshold, rate), grid, 1);
    cv::putText(plot, formatNumber(rate, 1), toPixel(0, rate) + cv::Point(-38, 5), font, 0.45, ink, 1, cv::LINE_AA);
  }
  cv::rectangle(plot, area, ink, 1);
  std::vector<cv::Point> points;
  // Element k is plotted at threshold k + 1, matching how successCurve fills the curve.
  for (std::size_t k = 0; k < curve.size(); ++k) points.push_back(toPixel(static_cast<double>(k + 1), curve[k]));
  // An empty curve draws only the grid and the frame, and the title shows the AUC as 0.
  if (!points.empty()) {
    cv::polylines(plot, points, false, curveColour, 2, cv::LINE_AA);
    for (const cv::Point& point : points) cv::circle(plot, point, 3, curveColour, cv::FILLED, cv::LINE_AA);
  }
  cv::putText(plot, "Success rate (AUC " + formatNumber(areaUnderCurve(curve), 3) + ")", {area.x, 28}, font, 0.6, ink,
              1, cv::LINE_AA);
  cv::putText(plot, "threshold on the mean control-point error (px)", {area.x + 90, 465}, font, 0.5, ink, 1,
              cv::LINE_AA);
  return plot;
}

cv::Mat asColour(const cv::Mat& image, cv::Size size) {
  cv::Mat colour;
  if (image.channels() == 1) cv::cvtColor(image, colour, cv::COLOR_GRAY2BGR);
  else colour = image;
  if (colour.size() != size) cv::resize(colour, colour, size, 0, 0, cv::INTER_LINEAR);
  return colour;
}

cv::Mat checkerboard(const cv::Mat& reference, const cv::Mat& registered, int tile, const cv::Mat& covered) {
  const cv::Mat a = asColour(reference, reference.size());
  const cv::Mat b = asColour(registered, reference.size());
  const cv::Mat coverage = coverageOf(b, covered);
  // The tile size is clamped to at least 1 so the divisions below never divide by zero.
  tile = std::max(1, tile);
  const int period = hatchPeriod(a.cols);
  cv::Mat board(a.size(), CV_8UC3);
  cv::parallel_for_(cv::Range(0, board.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const cv::Vec3b* fromReference = a.ptr<cv::Vec3b>(y);
      const cv::Vec3b* fromRegistered = b.ptr<cv::Vec3b>(y);
      const uchar* shown = coverage.ptr<uchar>(y);
      cv::Vec3b* out = board.ptr<cv::Vec3b>(y);
      for (int x = 0; x < board.cols; ++x) {
        // Square parity decides the source. With a tile of 16, (0, 0) comes from the reference,
        // while x = 20, y = 5 gives (0 + 1) % 2 = 1 and so comes from the registered image, or is
        // hatched there.
        if (((y / tile) + (x / tile)) % 2 == 0) out[x] = fromReference[x];
        else out[x] = shown[x] ? fromRegistered[x] : hatchColour(x, y, period);
      }
    }
  });
  return board;
}

cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered) {
  cv::Mat referenceGrey, registeredGrey;
  cv::cvtColor(asColour(reference, reference.size()), referenceGrey, cv::COLOR_BGR2GRAY);
  const cv::Mat b = asColour(registered, reference.size());
  cv::cvtColor(b, registeredGrey, cv::COLOR_BGR2GRAY);
  const cv::Mat coverage = coverageOf(b, covered);
  // Stretch each to its own range where both are shown, so a dim registered image still shows.
  float scale[2] = {1.0f, 1.0f}, offset[2] = {0.0f, 0.0f};
  // With no covered pixel, the scales and offsets stay at the identity and no stretching is done.
  if (cv::countNonZero(coverage) > 0) {
    const cv::Mat* greys[2] = {&referenceGrey, &registeredGrey};
    for (int k = 0; k < 2; ++k) {
      double low = 0.0, high = 0.0;
      cv::minMaxLoc(*greys[k], &low, &high, nullptr, nullptr, coverage);
      // A flat region (high equal to low) keeps the identity, which avoids a division by zero.
      if (high <= low) continue;
      // Example: low 40 and high 140 give a scale of 2.55 and an offset of -102, mapping 40 to 0
      // and 140 to 255.
      scale[k] = static_cast<float>(255.0 / (high - low));
      offset[k] = static_cast<float>(-low * 255.0 / (high - low));
    }
  }
  const int period = hatchPeriod(b.cols);
  cv::Mat blend(b.size(), CV_8UC3);
  cv::parallel_for_(cv::Range(0, blend.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* green = referenceGrey.ptr<uchar>(y);
      const uchar* magenta = registeredGrey.ptr<uchar>(y);
      const uchar* shown = coverage.ptr<uchar>(y);
      cv::Vec3b* out = blend.ptr<cv::Vec3b>(y);
      for (int x = 0; x < blend.cols; ++x) {
        if (!shown[x]) {
          out[x] = hatchColour(x, y, period);
          continue;
        }
        const uchar g = cv::saturate_cast<uchar>(green[x] * scale[0] + offset[0]);
        const uchar m = cv::saturate_cast<uchar>(magenta[x] * scale[1] + offset[1]);
        // In BGR order, the registered image fills blue and red and the reference fills green, so
        // equal values give grey.
        out[x] = cv::Vec3b(m, g, m);
      }
    }
  });
  return blend;
}

cv::Mat coverageOf(const cv::Mat& registered, const cv::Mat& covered) {
  // A given mask is returned as it is, so it must already hold 0 or 255 per pixel.
  if (!covered.empty()) return covered;
  if (registered.channels() == 1) return registered > 0;
  cv::Mat channels[3];
  cv::split(registered, channels);
  // A pixel counts as covered when any of its channels is non-zero, so only pure black pixels are
  // uncovered.
  return (channels[0] > 0) | (channels[1] > 0) | (channels[2] > 0);
}

// For example, a width of 1800 gives a period of 20, while 500 would give 5 and is raised to the
// floor of 8.
int hatchPeriod(int width) { return std::max(8, width / 90); }

cv::Vec3b hatchColour(int x, int y, int period) {
  // x + y is constant along each anti-diagonal, which makes the stripes diagonal. With a period of
  // 20, sums 0..9 are light (150) and 10..19 are dark (90).
  return cv::Vec3b::all((x + y) % period < period / 2 ? 150 : 90);
}

}  // namespace veldor::tools
