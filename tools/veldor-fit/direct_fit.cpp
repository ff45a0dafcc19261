/*
 * Fits the twelve pose values and the lens coefficients to point pairs by plain least squares from
 * several start poses, and keeps the fit with the lowest RMS reprojection error. It then maps test
 * pixels into the reference image under that fit. readResultLinePose reads start poses from
 * result-line files, and defaultHalfWidths gives the search box when none is given. Each start
 * becomes a boxed RefinementProblem, refined by refinePose and scored over its finite residuals.
 */
#include "tools/veldor-fit/direct_fit.h"

#include "geometry/input_error.h"
#include "io/result_line.h"
#include "pose/pose_refinement.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace veldor::tools {

EyePose readResultLinePose(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened and a file with no line at all both throw here.
  if (!in || !std::getline(in, line)) throw InputError(path + ": cannot be read, or it holds no result line");
  const std::optional<ResultLinePose> read = parseResultLine(line);
  if (!read) throw InputError(path + ": the first line is not a result line of twelve pose values");
  return read->pose;
}

std::array<float, kPoseDimensions> defaultHalfWidths() {
  const float half[4] = {2.0f, 10.0f, 3.0f, 20.0f};
  std::array<float, kPoseDimensions> widths{};
  // d / 3 groups the twelve dimensions in threes: translation 0-2 gets 2, rotation 3-5 gets 10,
  // radii 6-8 get 3, ellipsoid rotation 9-11 gets 20.
  for (int d = 0; d < kPoseDimensions; ++d) widths[d] = half[d / 3];
  return widths;
}

DirectFit fitDirectly(const cv::Mat& referencePixels, const cv::Mat& testPixels, const CameraModel& referenceCamera,
                      const CameraModel& testCamera, const std::vector<EyePose>& starts, const Lens& startLens,
                      const std::array<float, kPoseDimensions>& halfWidths, bool boxAboutFirstStart) {
  DirectFit best;
  best.rmsError = std::numeric_limits<double>::infinity();
  for (const EyePose& start : starts) {
    RefinementProblem problem;
    problem.referencePixels = referencePixels;
    problem.testPixels = testPixels;
    problem.referenceCamera = referenceCamera;
    problem.testCamera = testCamera;
    problem.start = start;
    problem.lens = startLens;
    // The non-robust loss keeps this a plain least-squares fit on the pixel error.
    problem.robust = false;
    // With boxAboutFirstStart every box is centred on the first start's values, otherwise on each
    // start's own.
    const PoseParameters p = poseParameters(boxAboutFirstStart ? starts.front() : start);
    for (int d = 0; d < kPoseDimensions; ++d) {
      problem.box[d] = makeSearchRangeBounds(p[d] - halfWidths[d], p[d] + halfWidths[d]);
    }
    const RefinementResult result = refinePose(problem);
    double sum = 0.0;
    int count = 0;
    for (double error : reprojectionErrors(problem, result.pose, result.lens)) {
      // Non-finite residuals are skipped, so the RMS covers only finite ones. With none finite the
      // RMS is infinity and this start can never win.
      if (!std::isfinite(error)) continue;
      sum += error * error;
      ++count;
    }
    const double rms = count > 0 ? std::sqrt(sum / count) : std::numeric_limits<double>::infinity();
    // The strict < keeps the earlier start on a tie. Only the reference camera's lens of the
    // refined pair is stored. If no start scores finite, the default pose is returned with an
    // infinite error.
    if (rms < best.rmsError) best = {result.pose, result.lens.reference, rms};
  }
  return best;
}

cv::Mat mapTestPixels(const DirectFit& fit, const cv::Mat& testPixels, const CameraModel& referenceCamera,
                      const CameraModel& testCamera) {
  const PinholeTerms reference = pinholeTerms(referenceCamera), test = pinholeTerms(testCamera);
  const PoseParameters p = poseParameters(fit.pose);
  double pose[kPoseDimensions];
  for (int d = 0; d < kPoseDimensions; ++d) pose[d] = p[d];
  const PoseTerms<double> terms(pose, test);
  // The one stored lens is passed for both cameras.
  const double lens[2] = {fit.lens.k1, fit.lens.k2};
  // Rows start as NaN and stay NaN wherever testPixelInReference fails.
  cv::Mat mapped(testPixels.rows, 2, CV_32F, cv::Scalar::all(std::numeric_limits<float>::quiet_NaN()));
  for (int i = 0; i < testPixels.rows; ++i) {
    double pixel[2];
    if (testPixelInReference(reference, test, terms, lens, lens, testPixels.at<float>(i, 0), testPixels.at<float>(i, 1),
                             pixel)) {
      mapped.at<float>(i, 0) = static_cast<float>(pixel[0]);
      mapped.at<float>(i, 1) = static_cast<float>(pixel[1]);
    }
  }
  return mapped;
}

}  // namespace veldor::tools
