#pragma once
// The pairs of a data set as a lens calibration needs them, read from veldor's run folders: each test
// image's correspondences, its kept pose and lens, and the cameras of its images.

#include "pose/lens_calibration.h"

#include <string>
#include <vector>

namespace veldor::tools {

/// One run folder to read: its pairs are named `name` (a run of one test image, or one asked for) or
/// `name` + "-" + the test index (several; the folder's own name when `name` is empty) and belong to
/// `camera`.
struct RunToCalibrate {
  std::string runFolder;
  std::string name;
  std::string camera = "default";
  std::vector<int> tests;  // the test images to read; empty: every one with a result line
};

/// Returns the calibration pairs of a complete run folder, one per test image of its results file (of
/// run.tests, where given; InputError for one without a result line): the
/// correspondences of correspondences_<body><ref>_<test>.txt, the pose of its results line and the lens of
/// its distortion line (none without one), the cameras built from the images and masks its configuration
/// copy names (the image folder as written, or the first folder above the run that holds the reference
/// image), and the first stage's box about the pose. Throws InputError naming the file that is missing or
/// cannot be read.
std::vector<CalibrationPair> calibrationPairsOfRun(const RunToCalibrate& run);

/// Returns the runs listed in a text file, one a line: "run_folder [name [camera]]", the folder in double
/// quotes when it holds blanks (as veldor's run folders do); blank lines and '#' comments skipped,
/// relative folders taken from the list's folder. Throws InputError naming the file.
std::vector<RunToCalibrate> readRunList(const std::string& path);

}  // namespace veldor::tools
