#pragma once
// The settings record of a run: every value of the configuration file.

#include "geometry/lens_distortion.h"
#include "pose/search_range.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace veldor {

/// The most PSO stages a configuration may run.
constexpr int kMaxPsoStages = 10;

/// The output switches of a run.
struct OutputOptions {
  bool outputProjectedImage = false;
  bool outputSphereFloatPts = false;
  bool outputImageFloatPts = false;
  bool outputIntermStuff = false;
  int outputControlPts = 0;  // 0 none, 1 external file, 2 automatic
};

/// Every setting of the run, and the output folder it resolved to.
struct RunConfig {
  std::string imageFolder;
  std::string imageBodyName;
  std::string imageExtension;
  int initialTestImage = 0;
  int finalTestImage = 0;
  int simultaneousTestImages = 0;
  int referenceImage = 0;
  bool externalMasks = false;
  std::string mask;
  bool externalFeaturesMasks = false;
  std::string featuresMask;
  bool externalRegistrPts = false;
  std::string registrationPts;
  std::string outputFolder;      // the run's folder: imageFolder, the outputFolder value, time and first stage
  std::string outputFolderName;  // the outputFolder value as the file gives it
  float camera1FOV = 0.0f;
  float camera2FOV = 0.0f;
  cv::Mat initialEyeRadii;  // 1x3 CV_32F: A, B, C
  float lensToCorneaDistRefImg = 0.0f;
  float angleStep = 0.0f;
  int swarms = 0;
  bool ransacInitialization = false;
  int psoStages = 0;
  std::array<int, kMaxPsoStages> psoGenerations{};
  std::array<int, kMaxPsoStages> psoParticles{};
  std::array<std::array<SearchRange, kPoseDimensions>, kMaxPsoStages> searchSpaceRange{};
  float objFuncPercentage = 0.0f;
  OutputOptions outputOptions;
  std::string controlPts;
  bool genericFolderName = false;
  // Optional entries that may follow genericFolderName in the file.
  bool poseRefinement = false;     // refine the pose after the swarm search
  bool hasRandomSeed = false;      // randomSeed was given
  std::uint32_t randomSeed = 0;    // seed of the run's random draws
  bool hasLensDistortion = false;  // lensDistortion was given
  // Known radial distortion coefficient k1 of both cameras (with lensPerCamera, of the reference camera).
  float lensDistortion = 0.0f;
  bool hasLensDistortionK2 = false;  // lensDistortionK2 was given
  float lensDistortionK2 = 0.0f;     // known coefficient k2 as lensDistortion's k1 (0 when only k1 is given)
  int lensCoefficients = 1;          // coefficients the refinement estimates per lens: 1 (k1, k2 = 0) or 2 (k1 and k2)
  bool hasLensPerCamera = false;     // lensPerCamera was given
  bool lensPerCamera = false;        // the test camera has a lens of its own (another device), estimated
  // lensPerCamera: auto: each test image's run chooses one lens for both cameras or a lens per camera
  bool chooseLensPerCamera = false;
  bool hasOutputCheckPictures = false;  // outputCheckPictures was given
  bool outputCheckPictures = false;     // draw each registered test image's checkerboard and blend
  std::string outputBaseName;
};

/// Returns the known lens of the run's cameras (with lensPerCamera, of the reference camera):
/// lensDistortion and lensDistortionK2 (zero where not given).
inline Lens knownLens(const RunConfig& config) {
  return {static_cast<double>(config.lensDistortion), static_cast<double>(config.lensDistortionK2)};
}

}  // namespace veldor
