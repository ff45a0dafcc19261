#pragma once
// Writing a synthetic data set in the layout veldor reads: images, the field-of-view mask, point-pair
// files, control point files, the true poses and two ready configurations.

#include "geometry/input_error.h"
#include "geometry/matrix_text.h"
#include "io/point_files.h"
#include "io/config_writer.h"
#include "io/result_line.h"
#include "io/token_reader.h"
#include "synth/realistic_pose.h"
#include "synth/synthetic_data_set.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace veldor::tools {

constexpr const char* kRegistrationPointsName = "points";
constexpr const char* kControlPointsName = "control_points";
constexpr const char* kMaskName = "mask.png";

/// Returns the name of a per-pair file: stem + "_" + body + ref + "_" + test + ".txt".
std::string pairFileName(const std::string& stem, const std::string& body, int reference, int test);

/// Returns the name of the true poses file: body + ref + "_true_poses.txt".
std::string truePosesFileName(const std::string& body, int reference);

/// Returns the true pose line of one test image, in the form of veldor's result lines:
/// test [tx, ty, tz] [rx, ry, rz] [A, B, C] [ex, ey, ez] 0 0.
std::string truePoseLine(const SyntheticView& view);

/// Returns the hemisphere sampling step (degrees) that gives the projected images about one eye sample
/// per reference pixel at the posterior pole, between 0.05 and 1, to three decimals.
double projectionAngleStep(const SynthOptions& options);

/// Returns the name of the true lens distortion file: body + ref + "_true_distortion.txt".
std::string trueDistortionFileName(const std::string& body, int reference);

/// Returns the true lens distortion lines of a realistic data set, as veldor writes its estimates:
/// "test-index k1" per test image.
std::string trueDistortionText(const SyntheticDataSet& data);

/// Returns a readable account of a realistic data set's optics and looks, for a person checking it.
std::string trueOpticsText(const SyntheticDataSet& data, const SynthOptions& options);

/// Returns a veldor configuration for the data set: external masks, the true point pairs when
/// `automatic` is false (automatic correspondences otherwise), a RANSAC start and two swarm stages,
/// projected images and the external control points in the output.
std::string veldorConfigText(const SynthOptions& options, bool automatic);

/// Writes the data set into options.outputFolder (created when missing): body + index + ".png" for
/// every image (".jpg" of quality 90 for realistic pairs), mask.png, points_/control_points_ pair files
/// per test image, the true poses and the configurations veldor.cfg (true point pairs) and
/// veldor_automatic.cfg (automatic correspondences); for realistic pairs also the true lens distortion
/// and an account of the optics.
/// Throws InputError naming the folder or file that cannot be written.
void writeDataSet(const SyntheticDataSet& data, const SynthOptions& options);

}  // namespace veldor::tools
