#pragma once
// The lens of each camera of a planned data set, calibrated over its registered pairs: the pairs of a
// camera (the manifest's camera column; one camera for the whole data set without it) share one lens,
// fitted jointly with each pair's pose and eye from the run folder its registration left. Pairs without
// a result (not run, not registered, failed) are left out and named, as the calibration leaves out
// pairs whose registration failed or that do not agree with the others.

#include "pose/lens_calibration.h"

#include <string>
#include <vector>

namespace veldor::batch {

/// Returns the calibration of each camera of the plan in `planFolder`, the cameras in the order of
/// their first pair: calibrateLensPerCamera over the pairs whose row says they have a result (ok or
/// doubtful), read from their run folders; every other pair of the camera is added to its leftOut
/// (median error NaN, the reason its status or why its run folder could not be read). A camera none of
/// whose pairs could be used is not solved. Throws InputError when the plan cannot be read.
std::vector<LensCalibration> calibratePlan(const std::string& planFolder, const CalibrationOptions& options);

}  // namespace veldor::batch
