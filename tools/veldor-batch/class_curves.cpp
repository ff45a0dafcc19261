#include "tools/veldor-batch/class_curves.h"

#include "eval/eval_plots.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace veldor::batch {

// Draws a success-curve chart for each class with measured pairs, puts a caption band above it,
// and tiles the charts left to right into rows of at most three. Every cell has the size of the
// first chart.
cv::Mat classCurvesPicture(const std::vector<ClassSummary>& classes) {
  constexpr int kCaption = 36, kPerRow = 3;
  std::vector<cv::Mat> charts;
  for (const ClassSummary& summary : classes) {
    if (summary.measured == 0) continue;  // a class without truth has no curve
    const cv::Mat chart = tools::successCurvePlot(summary.curve);
    // A white band kCaption pixels high above the chart holds the caption.
    cv::Mat captioned(chart.rows + kCaption, chart.cols, CV_8UC3, cv::Scalar::all(255));
    chart.copyTo(captioned(cv::Rect(0, kCaption, chart.cols, chart.rows)));
    const std::string caption = "Class " + (summary.name.empty() ? std::string("(all pairs)") : summary.name) +
                                ": " + std::to_string(summary.measured) + " measured pair(s)";
    cv::putText(captioned, caption, {70, 26}, cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(40, 40, 40), 2, cv::LINE_AA);
    charts.push_back(captioned);
  }
  // With no measured class, one empty chart is drawn, so the picture is never empty.
  if (charts.empty()) charts.push_back(tools::successCurvePlot({}));
  const int columns = std::min(kPerRow, static_cast<int>(charts.size()));
  // For four charts: columns = 3 and rows = (4 + 2) / 3 = 2, so the last row holds one chart.
  const int rows = (static_cast<int>(charts.size()) + columns - 1) / columns;
  const cv::Size cell = charts.front().size();
  cv::Mat picture(rows * cell.height, columns * cell.width, CV_8UC3, cv::Scalar::all(255));
  for (std::size_t k = 0; k < charts.size(); ++k) {
    const int row = static_cast<int>(k) / columns, column = static_cast<int>(k) % columns;
    charts[k].copyTo(picture(cv::Rect(column * cell.width, row * cell.height, cell.width, cell.height)));
  }
  return picture;
}

}  // namespace veldor::batch
