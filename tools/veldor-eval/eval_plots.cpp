#include "tools/veldor-eval/eval_plots.h"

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

cv::Mat checkerboard(const cv::Mat& reference, const cv::Mat& registered, int tile) {
  const cv::Mat a = asColour(reference, reference.size());
  const cv::Mat b = asColour(registered, reference.size());
  cv::Mat board = a.clone();
  tile = std::max(1, tile);
  for (int y = 0; y < board.rows; y += tile) {
    for (int x = 0; x < board.cols; x += tile) {
      if (((y / tile) + (x / tile)) % 2 == 0) continue;
      const cv::Rect square = cv::Rect(x, y, tile, tile) & cv::Rect(0, 0, board.cols, board.rows);
      // Pixels the registered image does not cover (black) keep the reference, so the board shows no
      // holes where the test image's field of view ends.
      cv::Mat covered;
      cv::cvtColor(b(square), covered, cv::COLOR_BGR2GRAY);
      b(square).copyTo(board(square), covered > 0);
    }
  }
  return board;
}

cv::Mat colourBlend(const cv::Mat& reference, const cv::Mat& registered) {
  cv::Mat referenceGrey, registeredGrey;
  cv::cvtColor(asColour(reference, reference.size()), referenceGrey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(asColour(registered, reference.size()), registeredGrey, cv::COLOR_BGR2GRAY);
  // Stretch each to its own range so a dim registered image still shows.
  cv::normalize(referenceGrey, referenceGrey, 0, 255, cv::NORM_MINMAX);
  cv::normalize(registeredGrey, registeredGrey, 0, 255, cv::NORM_MINMAX);
  cv::Mat blend;
  cv::merge(std::vector<cv::Mat>{registeredGrey, referenceGrey, registeredGrey}, blend);
  return blend;
}

}  // namespace veldor::tools
