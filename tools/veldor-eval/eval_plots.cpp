#include "tools/veldor-eval/eval_plots.h"

#include <opencv2/core/utility.hpp>

namespace veldor::tools {

cv::Mat successCurvePlot(const std::vector<double>& curve) {
  cv::Mat plot(480, 640, CV_8UC3, cv::Scalar::all(255));
  const cv::Rect area(70, 40, 540, 370);
  auto toPixel = [&](double threshold, double rate) {
    return cv::Point(area.x + cvRound((threshold - 0.0) / kMaxThreshold * area.width),
                     area.y + area.height - cvRound(rate * area.height));
  };
  const cv::Scalar grid(225, 225, 225), ink(40, 40, 40), curveColour(180, 90, 20);
  const int font = cv::FONT_HERSHEY_SIMPLEX;
  for (int t = 0; t <= kMaxThreshold; t += 5) {
    cv::line(plot, toPixel(t, 0.0), toPixel(t, 1.0), grid, 1);
    cv::putText(plot, std::to_string(t), toPixel(t, 0.0) + cv::Point(-8, 22), font, 0.45, ink, 1, cv::LINE_AA);
  }
  for (int k = 0; k <= 5; ++k) {
    const double rate = k / 5.0;
    cv::line(plot, toPixel(0, rate), toPixel(kMaxThreshold, rate), grid, 1);
    cv::putText(plot, formatNumber(rate, 1), toPixel(0, rate) + cv::Point(-38, 5), font, 0.45, ink, 1, cv::LINE_AA);
  }
  cv::rectangle(plot, area, ink, 1);
  std::vector<cv::Point> points;
  for (std::size_t k = 0; k < curve.size(); ++k) points.push_back(toPixel(static_cast<double>(k + 1), curve[k]));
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
  cv::Mat board = a.clone();
  cv::Mat uncovered(board.size(), CV_8U, cv::Scalar(0));
  tile = std::max(1, tile);
  for (int y = 0; y < board.rows; y += tile) {
    for (int x = 0; x < board.cols; x += tile) {
      if (((y / tile) + (x / tile)) % 2 == 0) continue;
      const cv::Rect square = cv::Rect(x, y, tile, tile) & cv::Rect(0, 0, board.cols, board.rows);
      b(square).copyTo(board(square));
      uncovered(square).setTo(255, coverage(square) == 0);
    }
  }
  hatch(board, uncovered);
  return board;
}

cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered, const cv::Mat& covered) {
  cv::Mat referenceGrey, registeredGrey;
  cv::cvtColor(asColour(reference, reference.size()), referenceGrey, cv::COLOR_BGR2GRAY);
  const cv::Mat b = asColour(registered, reference.size());
  cv::cvtColor(b, registeredGrey, cv::COLOR_BGR2GRAY);
  const cv::Mat coverage = coverageOf(b, covered);
  // Stretch each to its own range where both are shown, so a dim registered image still shows.
  for (cv::Mat* grey : {&referenceGrey, &registeredGrey}) {
    if (cv::countNonZero(coverage) == 0) break;
    double low = 0.0, high = 0.0;
    cv::minMaxLoc(*grey, &low, &high, nullptr, nullptr, coverage);
    if (high > low) grey->convertTo(*grey, CV_8U, 255.0 / (high - low), -low * 255.0 / (high - low));
  }
  cv::Mat blend;
  cv::merge(std::vector<cv::Mat>{registeredGrey, referenceGrey, registeredGrey}, blend);
  hatch(blend, coverage == 0);
  return blend;
}

cv::Mat coverageOf(const cv::Mat& registered, const cv::Mat& covered) {
  if (!covered.empty()) return covered == 255;
  if (registered.channels() == 1) return registered > 0;
  cv::Mat channels[3];
  cv::split(registered, channels);
  return (channels[0] > 0) | (channels[1] > 0) | (channels[2] > 0);
}

void hatch(cv::Mat& image, const cv::Mat& where) {
  const int period = std::max(8, image.cols / 90);
  cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* mark = where.ptr<uchar>(y);
      cv::Vec3b* pixel = image.ptr<cv::Vec3b>(y);
      for (int x = 0; x < image.cols; ++x)
        if (mark[x]) pixel[x] = cv::Vec3b::all((x + y) % period < period / 2 ? 150 : 90);
    }
  });
}

}  // namespace veldor::tools
