/*
 * Reads the row of each pair in a plan, reads calibration pairs from the run folder of each pair
 * whose row is ok or doubtful, and fits one lens per camera with calibrateLensPerCamera. Pairs
 * that cannot be used are kept aside with their camera and a reason. After fitting, they are
 * appended to that camera's leftOut. A camera whose every pair was left aside still gets an entry:
 * a default calibration carrying only its name. Cameras keep the order in which the plan first
 * names them.
 */
#include "tools/veldor-batch/plan_calibration.h"

#include "geometry/input_error.h"
#include "tools/veldor-batch/batch_plan.h"
#include "tools/veldor-batch/pair_manifest.h"
#include "tools/veldor-batch/pair_row.h"
#include "tools/veldor-calibrate/run_pairs.h"

#include <algorithm>
#include <limits>

namespace veldor::batch {

namespace {

LensCalibration& calibrationOf(std::vector<LensCalibration>& calibrations, const std::string& camera);

}  // namespace

std::vector<LensCalibration> calibratePlan(const std::string& planFolder, const CalibrationOptions& options) {
  const Plan plan = readPlan(planFolder);
  std::vector<std::string> cameras;
  std::vector<CalibrationPair> pairs;
  std::vector<std::pair<std::string, LeftOutPair>> withoutResult;  // camera, pair
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  for (const PlannedPair& planned : plan.pairs) {
    const std::string camera = cameraName(planned.entry.camera);
    // Records first-appearance order before any pair can be skipped, so every camera in
    // withoutResult is also in cameras.
    if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) cameras.push_back(camera);
    PairRow row;
    if (!readPairRow(planFolder, planned.entry.id, row)) {
      // NaN stands for the median error that an unrun pair cannot have.
      withoutResult.push_back({camera, {planned.entry.id, unknown, "it was not run"}});
      continue;
    }
    if (row.status != "ok" && row.status != "doubtful") {
      withoutResult.push_back({camera, {planned.entry.id, unknown, "it has no result (" + row.status + ")"}});
      continue;
    }
    tools::RunToCalibrate run;
    run.runFolder = planFolder + "/" + row.runFolder;
    run.name = planned.entry.id;
    run.camera = camera;
    // A run folder is shared by the pairs of one attempt, which registers them as test images 1,
    // 2, and so on; runIndex selects only this pair's image.
    run.tests = {row.runIndex};
    try {
      // A run folder that cannot be read costs only this pair, not the whole calibration.
      for (CalibrationPair& pair : tools::calibrationPairsOfRun(run)) pairs.push_back(std::move(pair));
    } catch (const InputError& error) {
      withoutResult.push_back({camera, {planned.entry.id, unknown, std::string("its run cannot be read: ") + error.what()}});
    }
  }
  const std::vector<LensCalibration> fitted = calibrateLensPerCamera(pairs, options);
  // Every camera of the plan in the order of its first pair, with the pairs that had no result.
  std::vector<LensCalibration> calibrations;
  for (const std::string& camera : cameras) {
    const auto found = std::find_if(fitted.begin(), fitted.end(),
                                    [&camera](const LensCalibration& c) { return c.camera == camera; });
    // A camera that the fit did not return gets a default calibration; the next line names it so
    // that calibrationOf can find it.
    calibrations.push_back(found != fitted.end() ? *found : LensCalibration{});
    calibrations.back().camera = camera;
  }
  for (const auto& [camera, pair] : withoutResult) calibrationOf(calibrations, camera).leftOut.push_back(pair);
  return calibrations;
}

namespace {

// Always finds a match: calibratePlan adds each camera to cameras before it can add one of the
// camera's pairs to withoutResult, and builds one calibration per camera.
LensCalibration& calibrationOf(std::vector<LensCalibration>& calibrations, const std::string& camera) {
  return *std::find_if(calibrations.begin(), calibrations.end(),
                       [&camera](const LensCalibration& c) { return c.camera == camera; });
}

}  // namespace

}  // namespace veldor::batch
