#pragma once
// The pictures and point lists of a solved registration that a run's output switches ask for.

#include "io/run_config.h"
#include "geometry/camera_model.h"

namespace veldor {

/// Writes the case's "Raytracing_" + case.caseName point list and "Projected_" image and point list
/// into config.outputFolder, as config.outputOptions ask (the surface sampled every config.angleStep
/// degrees); writes nothing when all three are off. Returns false when one of the files could not be
/// written completely (it is named and removed).
bool writeProjectionOutputs(const RegistrationCase& registrationCase, const CameraModel& referenceCamera,
                            const RunConfig& config);

}  // namespace veldor
