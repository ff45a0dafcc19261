#pragma once
// The RANSAC start of one test image as a registration takes it: estimated with the options' RANSAC
// settings, and shown on the progress stream.

#include "geometry/camera_model.h"
#include "geometry/eye_pose.h"
#include "imaging/image_set.h"
#include "pose/ransac_initialisation.h"
#include "registration/registration_options.h"

#include <cstdint>

namespace veldor {

/// Sets the start of `pose` by estimateStartPose with options.ransac and `seed`, and returns how it was
/// found. When an estimate was tried: one line says so if no start was plausible (the search then
/// starts from the initial eye), and the "RANSAC:" block of the pose used is printed when
/// options.search.printProgress.
StartOutcome ransacStart(const ImageSet& referenceSet, const ImageSet& testSet, const CameraModel& referenceCamera,
                         const RegistrationOptions& options, EyePose& pose, std::uint64_t seed);

}  // namespace veldor
