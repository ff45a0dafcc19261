#pragma once
// What one registration found: per test image its pose, eye, lens and verdict, and the record of the
// search (every RANSAC start and swarm run result, in the order they were found).

#include "geometry/camera_model.h"
#include "geometry/correspondences.h"
#include "geometry/eye_pose.h"
#include "geometry/lens_distortion.h"
#include "pose/ransac_initialisation.h"
#include "pose/registration_verdict.h"

#include <string>
#include <vector>

namespace veldor {

/// One test image of a registration: what goes in.
struct PairInput {
  Correspondences correspondences;  // observed pixel pairs, each in its own image
  CameraModel testCamera;
  int imageNumber = 0;       // names the image in progress lines and records
  bool fieldOfView = true;   // false: the test photograph shows nothing; it is judged not registered
};

/// One test image of a registration: what came out.
struct PairRegistration {
  int imageNumber = 0;
  EyePose pose;      // the kept solution: test camera pose and eye (score: the batch's coupled score)
  PairLenses lens;   // the cameras' lenses behind it (the initial ones without refinement)
  bool refined = false;        // the pose is the refinement's (it solved)
  bool lensPerCamera = false;  // the test camera has a lens of its own (given or chosen)
  StartOutcome start = StartOutcome::Off;  // how the kept run's RANSAC start was found
  Correspondences observed;    // the pairs as the two cameras saw them (test pixels carried back from the
                               // reference camera's frame), what the refinement and the evidence measure
  RegistrationEvidence evidence;
  VerdictFinding verdict;
};

/// A pose found on the way, for the test image `imageNumber`.
struct FoundPose {
  int imageNumber = 0;
  EyePose pose;
};

/// Why the stages of a registration stopped, as counts.
struct RegistrationSummary {
  int lensRoundsAtStart = 0;  // lens measures at the RANSAC start that moved the correspondences
  int passes = 0;             // search passes over all swarm runs (the lens corrected between them)
  bool lensSettled = true;    // the last pass's lens no longer moved the correspondences (or none is estimated)
  bool lensPerCameraChosen = false;  // some test image took a lens per camera and the passes started over
  int keptRun = -1;           // the swarm run kept by the refinement (-1: by the search's score)
  int runByScore = -1;        // the run the search's score alone would keep (with refinement)
  double keptRunError = 0.0;  // summed median reprojection error of the kept run (pixels)
  double runByScoreError = 0.0;
};

/// The registration of a batch of test images to one reference image, coupled through their summed score.
struct BatchRegistration {
  std::vector<PairRegistration> pairs;  // in input order
  std::vector<FoundPose> ransacStarts;  // every RANSAC start tried, in order (score 0)
  std::vector<FoundPose> swarmResults;  // every swarm run's result per test image, in order
  RegistrationSummary summary;
};

}  // namespace veldor
