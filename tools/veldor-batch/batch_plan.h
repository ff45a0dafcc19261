#pragma once
// A planned batch: pairs grouped into tasks (one veldor run each), a working folder per task and a
// result folder per pair, and the plan.csv that every later verb reads.
//
//   <plan>/plan.csv            task,pair_id,class,test_index,reference,test,control_points,
//                              reference_mask,test_mask,fov,camera (CSV fields quoted where they need it)
//   <plan>/template.cfg        the template as given
//   <plan>/tasks/<task>/       veldor.cfg (the task's configuration) and copies of the control points,
//                              control_points_img0_<test index>.txt; each attempt of the step adds
//                              attempt-<n>.log and the folder attempt-<n>/ with the links veldor reads
//                              (img0.<ext> -> reference, img<i>.<ext> -> the attempt's tests, masks,
//                              control points), its configuration veldor.cfg and its run folder under out/
//   <plan>/pairs/<pair_id>/    the pair's result row and pictures (written by the pair step)

#include "pose/lens_calibration.h"
#include "tools/veldor-batch/config_template.h"
#include "tools/veldor-batch/pair_manifest.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// One pair of a plan: its task (from 1) and its test image index in that task (from 1).
struct PlannedPair {
  int task = 0;
  int testIndex = 0;
  PairEntry entry;
};

/// The pairs of a plan in task order, and the number of tasks.
struct Plan {
  std::vector<PlannedPair> pairs;
  int tasks = 0;
};

/// Returns the pairs grouped into tasks: pairs with the same reference image, reference mask, field of
/// view and camera (and all with or all without control points and masks) share a task of at most
/// `groupLimit` pairs when `group` is set, in the order they first appear; otherwise one task per pair.
Plan groupPairs(const std::vector<PairEntry>& pairs, bool group, int groupLimit);

/// Writes the plan into `folder` (created) from the template; with `lenses` (a lens file's, read from
/// `lensPath`) every task registers with the known lens of its pairs' camera (cameraName). Throws
/// InputError naming the file when the folder already holds a plan or a file cannot be written, and
/// naming `lensPath` when it has no lens for a camera of the plan.
void writePlan(const std::string& folder, const Plan& plan, const BatchTemplate& batchTemplate,
               const std::vector<LensCalibration>& lenses = {}, const std::string& lensPath = "");

/// Returns the settings of task `task`'s configuration: its image extension (the reference's when it
/// is a plain word, else png), its number of pairs, control points, masks and field of view.
TaskSettings taskSettings(const Plan& plan, int task);

/// Returns the plan stored in `folder` (plan.csv of earlier versions, without masks, fields of view or
/// cameras, read too). Throws InputError naming plan.csv and the line when it is missing or malformed.
Plan readPlan(const std::string& folder);

/// Returns the working folder of task `task` (from 1) of the plan in `folder`.
std::string taskFolder(const std::string& folder, int task);

/// Returns the result folder of pair `id` of the plan in `folder`.
std::string pairFolder(const std::string& folder, const std::string& id);

/// Returns the pairs of task `task`, in test index order.
std::vector<PlannedPair> pairsOfTask(const Plan& plan, int task);

/// Returns, for every task t (element t; element 0 stays empty), the indices into plan.pairs of its pairs.
std::vector<std::vector<std::size_t>> pairIndicesByTask(const Plan& plan);

}  // namespace veldor::batch
