#pragma once
// veldor as a library: register a test fundus photograph to a reference photograph of the same eye.
//
//   ImageSet reference, test;                       // images, masks, vessels (imaging/image_loading.h)
//   loadImageSet(reference, 1, {"ref.jpg"}, true, true, false);
//   loadImageSet(test, 2, {"test.jpg"}, true, false, false);
//   const CameraModel referenceCamera = buildDiscCentredCamera(45, 10, kPixelSize, reference.image, reference.mask);
//   PairInput pair;
//   pair.testCamera = buildDiscCentredCamera(45, 10, kPixelSize, test.image, test.mask);
//   pair.correspondences = matchCorrespondences(reference, test, {});   // or pixel pairs of your own
//   const PairRegistration result = registerPair(pair, referenceCamera, options);
//
// `result` holds the test camera's pose and the eye (geometry/eye_pose.h), the cameras' lenses, the
// verdict and its evidence. RegistrationOptions (registration/registration_options.h) holds the
// search, refinement and lens settings; nothing is printed unless options.progress is set and
// nothing is written.

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "imaging/correspondences.h"
#include "imaging/field_of_view.h"
#include "imaging/image_loading.h"
#include "registration/register_pairs.h"
#include "registration/registration_options.h"
