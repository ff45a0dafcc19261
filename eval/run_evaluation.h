#pragma once
// Finding a run's output folder and scoring every test image of it against the ground truth.

#include "eval/control_point_errors.h"
#include "eval/eval_options.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace veldor::tools {

/// Returns the ground-truth control point file of a pair: truth/<control>_<body><ref>_<test>.txt.
std::string truthControlPath(const EvalOptions& options, int test);

/// Returns the registered test control points file veldor writes into `runFolder` for a pair.
std::string registeredControlPath(const EvalOptions& options, const std::string& runFolder, int test);

/// Returns the registered test image veldor writes into `runFolder` for a pair ("Projected_" image).
std::string projectedImagePath(const EvalOptions& options, const std::string& runFolder, int test);

/// Returns the run folder to evaluate: options.runFolder itself when it holds a registered control
/// point file of one of the tests, else the folder below it (two levels at most) whose newest such
/// file is the most recent. Throws InputError when no folder holds one.
std::string resolveRunFolder(const EvalOptions& options);

/// Returns the errors of every test image of options.tests in `runFolder`. A missing ground-truth
/// file is an InputError; a missing run output makes that pair a failure, noted on `notes`.
std::vector<PairErrors> evaluateRun(const EvalOptions& options, const std::string& runFolder,
                                    std::ostream& notes);

}  // namespace veldor::tools
