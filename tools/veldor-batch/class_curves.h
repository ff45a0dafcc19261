#pragma once
// The success curves of every class in one picture.

#include "tools/veldor-batch/batch_report.h"

#include <opencv2/core.hpp>

#include <vector>

namespace veldor::batch {

/// Returns one BGR picture with veldor-eval's success-rate chart of each class with measured pairs,
/// three to a row, each captioned with its class name and pair count.
cv::Mat classCurvesPicture(const std::vector<ClassSummary>& classes);

}  // namespace veldor::batch
