#pragma once
// The pictures of an evaluation written to its plots folder: the success curve, and per pair the
// checkerboard and the blend of the reference image and the registered test image.

#include "eval/control_point_errors.h"
#include "eval/eval_options.h"

#include <ostream>
#include <string>
#include <vector>

namespace veldor::tools {

/// Writes the success curve and, per pair, the checkerboard and the blend of the reference and the
/// test image registered through the run's solved eye, as veldor draws them with outputCheckPictures (the
/// run's Projected_ image when the solved eye cannot be used), to options.plotsFolder; names them, and
/// notes a pair without pictures and why, on `out`. Throws InputError naming a picture that cannot be
/// written.
void writeEvalPictures(const EvalOptions& options, const std::string& runFolder, const std::vector<PairErrors>& pairs,
                       std::ostream& out);

}  // namespace veldor::tools
