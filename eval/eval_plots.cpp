/*
 * Draws the success curve as a 640 × 480 white chart. Gridlines and labels mark every 5 pixels of
 * threshold and every 0.2 of rate. One point is plotted per curve element, joined by a line, and
 * the title gives the AUC computed from the same curve.
 */
#include "eval/eval_plots.h"

#include <opencv2/imgproc.hpp>

namespace veldor::tools {

cv::Mat successCurvePlot(const std::vector<double>& curve) {
  cv::Mat plot(480, 640, CV_8UC3, cv::Scalar::all(255));
  const cv::Rect area(70, 40, 540, 370);
  auto toPixel = [&](double threshold, double rate) {
    // Maps threshold 0..kMaxThreshold to x 70..610 and rate 0..1 to y 410..40, flipped so higher
    // rates plot higher. Example: threshold 25 at rate 0.5 lands at (610, 225).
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
  // Element k is plotted at threshold k + 1, matching successCurve's layout, so the first point
  // sits one pixel to the right of the axis.
  for (std::size_t k = 0; k < curve.size(); ++k) points.push_back(toPixel(static_cast<double>(k + 1), curve[k]));
  // An empty curve leaves only the grid, with an AUC of 0 in the title.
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

}  // namespace veldor::tools
