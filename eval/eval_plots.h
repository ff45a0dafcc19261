#pragma once
// The success-rate curve of a registration, drawn as a chart.

#include "eval/control_point_errors.h"
#include "eval/eval_report.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace veldor::tools {

/// Returns a 640 x 480 BGR chart of the success rate (0..1) against the threshold (1..25 px), with
/// the AUC in the title.
cv::Mat successCurvePlot(const std::vector<double>& curve);

}  // namespace veldor::tools
