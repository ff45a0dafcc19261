#pragma once
// The settings of one synthetic data set.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace veldor::tools {

/// Pose of one test camera: translation X Y Z (eye length units), rotation X Y Z (degrees).
using CameraPose = std::array<double, 6>;

/// Shape of the eye: radii A B C (eye length units), ellipsoid rotation X Y Z (degrees).
using EyeShape = std::array<double, 6>;

/// The realistic optics and looks of a data set (all off by default): lens distortion, a bulged
/// retina, the eye's own optics, a chosen overlap, different visits and anatomical change.
struct RealisticOptions {
  bool enabled = false;
  char pairClass = 'M';  // S large overlap, P small overlap, A anatomical change, D another device, M mixed
  double k1 = std::numeric_limits<double>::quiet_NaN();       // lens distortion; NaN: drawn in [-0.10, -0.03]
  double k2 = std::numeric_limits<double>::quiet_NaN();       // NaN: drawn in [0, 0.05] (0 when k1 is given alone)
  double discOffset = std::numeric_limits<double>::quiet_NaN();  // disc centre's distance from the image centre
                                                                 // over the width; NaN: drawn in [0, 0.03]
  double overlap = std::numeric_limits<double>::quiet_NaN();  // wanted overlap; NaN: drawn from the class's range
};

/// Everything veldor-synth needs to render and write one data set.
struct SynthOptions {
  std::string outputFolder;
  int size = 512;  // square images, pixels per side
  unsigned seed = 1;
  std::string body = "img";
  int reference = 0;
  std::vector<int> tests{1};
  std::vector<CameraPose> poses;  // one per test image, in the order of `tests`
  EyeShape eye{12.0, 11.8, 12.2, 0.0, 0.0, 0.0};
  int fovDegrees = 45;              // both cameras; veldor reads the test camera's as an integer
  double lensToCorneaDistance = 10.0;
  double noiseSigma = 2.0;          // grey levels of the per-image sensor noise
  std::string configImageFolder;    // imageFolder written into the configurations (default: the folder)
  std::vector<bool> posesGiven;     // per test image: its pose came from --pose
  RealisticOptions realistic;
  std::string failedTests;          // "noise" or "black": test images no method can register; "" renders them

  /// Returns the extension of the written images: "jpg" (quality 90) for realistic pairs, else "png".
  std::string imageExtension() const { return realistic.enabled ? "jpg" : "png"; }
};

constexpr double kMinDistortion = -0.10;
constexpr double kMaxDistortion = -0.03;
constexpr double kMaxDistortionK2 = 0.05;
constexpr double kMaxDiscOffset = 0.03;

/// Returns the default pose of the k-th test image (k from 0): small moves of a hand-held fundus camera
/// (translations up to 0.5, rotations up to 5 degrees), the first four fixed, later ones drawn from `seed`.
CameraPose defaultPose(std::size_t k, unsigned seed);

/// Returns the options of a realistic pair of class `pairClass` (S, P, A or D) of size x size images drawn
/// from `seed`, written to `folder`: as veldor-synth --out FOLDER --size SIZE --seed SEED --class CLASS
/// makes them (reference 0, test image 1 at its default pose swung to the class's overlap).
SynthOptions realisticPairOptions(const std::string& folder, int size, char pairClass, unsigned seed);

}  // namespace veldor::tools
