#pragma once
// The registration method in one call: test images registered to one reference image from their point
// correspondences, as pose of the test camera, shape of the eye and the cameras' lenses.

#include "geometry/camera_model.h"
#include "registration/pair_registration.h"
#include "registration/registration_options.h"

#include <vector>

namespace veldor {

/// Returns the registration of the test images `pairs` to the reference image seen by
/// `referenceCamera`, searched together (their swarms coupled through the sum of their scores):
/// - the correspondences lifted into the reference camera's frame through the initial eye (corrected
///   for a known lens);
/// - with a lens to estimate, the lens measured at the RANSAC start and the correspondences corrected
///   for it;
/// - options.search.swarms swarm runs, each from a RANSAC start through the search stages and, with
///   refinement, refined on the pixel error; searched again on correspondences corrected for the lens
///   each pass measured until it settles (at most options.lens.passes passes); with
///   options.lens.choosePerCamera, a lens per camera where one lens explains an image clearly worse;
/// - the kept run (by the search's score, or with refinement by the pixel error) refined once more from
///   several starts, and each test image judged on the evidence of its kept result.
/// Progress lines go to options.progress as they happen. Nothing is written.
/// Throws std::invalid_argument when options.validate() finds a problem, and what the libraries
/// underneath throw (out of memory, image library errors).
BatchRegistration registerPairs(const std::vector<PairInput>& pairs, const CameraModel& referenceCamera,
                                const RegistrationOptions& options);

/// Returns the registration of one test image to the reference image: registerPairs of that one pair.
PairRegistration registerPair(const PairInput& pair, const CameraModel& referenceCamera,
                              const RegistrationOptions& options);

}  // namespace veldor
