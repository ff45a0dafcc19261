#pragma once
// The working state of one registration, shared by the files of the method: the pairs as the search
// sees them, and the swarm run kept so far.

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "imaging/image_set.h"
#include "pose/ransac_initialisation.h"
#include "registration/pair_registration.h"
#include "registration/registration_options.h"

#include <iosfwd>
#include <vector>

namespace veldor {

/// The test images of a batch as the search works on them: point sets lifted into the reference
/// camera's frame (pixelPoints, sensorPoints and imageNumber only), and what they were lifted from.
struct SearchBatch {
  CameraModel referenceCamera;
  std::vector<ImageSet> referenceSets;
  std::vector<ImageSet> testSets;
  std::vector<CameraModel> testCameras;
  std::vector<Correspondences> observed;  // as the cameras saw them, for the refinement
  std::vector<PairLenses> searchLens;     // lenses the search's points are corrected for
  std::vector<bool> lensPerCamera;        // per test image: its test camera has a lens of its own (given or chosen)
};

/// The kept swarm run of a batch: its poses, and what the refinement found for it.
struct KeptRun {
  std::vector<EyePose> solutions;    // one pose per test image
  std::vector<PairLenses> lens;      // lenses per test image (the initial ones without refinement)
  std::vector<bool> refined;         // per test image: the pose is the refinement's (it solved)
  std::vector<StartOutcome> starts;  // per test image: how the kept run's start was found
  std::vector<PairLenses> passLens;  // the lenses of the best refined run of the latest pass
  double passError = 0.0;            // and its summed median reprojection error (pixels)
  double refinedError = 0.0;         // summed median reprojection error of the kept run (pixels)
  int run = -1;                      // the kept swarm run
  int runByScore = -1;               // the run the search's score alone would keep
  double scoreOfRunByScore = 0.0;
  double refinedErrorOfRunByScore = 0.0;
};

/// Returns the pose a search starts from before any estimate: translation, rotation and ellipsoid
/// rotation zero, the initial radii, not evaluated yet (score and error 50000).
EyePose unevaluatedStartPose(const cv::Mat& initialEyeRadii);

/// Returns the stream progress lines go to: options.progress, or one that drops them.
std::ostream& progressStream(const RegistrationOptions& options);

/// Returns the options as they hold for test image j of the batch: with a lens per camera where it has one.
RegistrationOptions imageOptions(const RegistrationOptions& options, const SearchBatch& batch, std::size_t j);

/// The swarm runs of one batch (see swarm_runs.cpp). Returns, per test image, whether some stage of
/// some swarm run scored it.
std::vector<bool> runSwarms(const RegistrationOptions& options, const SearchBatch& batch, KeptRun& kept,
                            BatchRegistration& record);

/// The batch's coupled score: the sum of its images' mean kept distances, as the search's was.
double coupledScore(const RegistrationOptions& options, const SearchBatch& batch, const KeptRun& kept);

/// The lens passes of one batch (see lens_passes.cpp).
void correctForLensAtRansacStart(const RegistrationOptions& options, SearchBatch& batch, BatchRegistration& record);
std::vector<bool> searchUntilTheLensSettles(const RegistrationOptions& options, SearchBatch& batch, KeptRun& kept,
                                            BatchRegistration& record);

}  // namespace veldor
