/*
 * Writes a synthetic data set to one folder: the mask, the reference and test images, each test
 * view's registration and control point pairs, and the true poses. For realistic optics it also
 * writes the true lens and optics texts. Two run configurations follow, one reading the
 * registration points and one finding them automatically. File names are built from the body name,
 * the reference index and each view's index, and the configurations take their angle step from the
 * synthetic camera's texture density.
 */
#include "synth/data_set_files.h"

namespace veldor::tools {

// For example, stem "reg", body "img", reference 1 and test 3 give "reg_img1_3.txt".
std::string pairFileName(const std::string& stem, const std::string& body, int reference, int test) {
  return stem + "_" + body + std::to_string(reference) + "_" + std::to_string(test) + ".txt";
}

std::string truePosesFileName(const std::string& body, int reference) {
  return body + std::to_string(reference) + "_true_poses.txt";
}

// The score is zeroed so the true pose line carries no search score, and the result line must end
// in one character that is dropped so the caller can add its own.
std::string truePoseLine(const SyntheticView& view) {
  EyePose pose = view.pose;
  pose.score = 0.0;
  std::string line = resultLine(pose, view.index);
  line.pop_back();  // the line end
  return line;
}

// Gives degrees per pixel at two thirds of the texture density, clamped to [0.05, 1] and rounded
// to three decimals: a density of 1500 gives 1000 pixels per radian, 0.0573 degrees, written as
// 0.057, while 3000 gives 0.0286, raised to 0.05.
double projectionAngleStep(const SynthOptions& options) {
  const cv::Mat mask = circularFieldOfViewMask(options.size);
  const double pixelsPerRadian = textureDensity(synthCamera(options, mask)) / 1.5;
  const double step = std::clamp(57.29578 / pixelsPerRadian, 0.05, 1.0);
  return std::round(step * 1000.0) / 1000.0;
}

std::string trueDistortionFileName(const std::string& body, int reference) {
  return body + std::to_string(reference) + "_true_distortion.txt";
}

// Writes one line per view: its index and the shared k1 and k2, then the test lens's k1 and k2
// when the test views have their own, each to nine significant digits.
std::string trueDistortionText(const SyntheticDataSet& data) {
  std::ostringstream text;
  text.precision(9);
  for (const SyntheticView& view : data.views) {
    text << view.index << " " << data.optics.k1 << " " << data.optics.k2;
    if (data.optics.ownTestLens) text << " " << data.optics.testK1 << " " << data.optics.testK2;
    text << "\n";
  }
  return text.str();
}

// Writes a readable record of the optics and of each visit's look, with each test view's overlap
// and rotation angle.
std::string trueOpticsText(const SyntheticDataSet& data, const SynthOptions& options) {
  std::ostringstream text;
  text.precision(6);
  text << "class " << options.realistic.pairClass << "\n"
       << "k1 " << data.optics.k1 << " k2 " << data.optics.k2
       << "   (p_d = c + (p - c)(1 + k1 r^2 + k2 r^4), r = |p - c| / (cols/2), c the disc centre)\n";
  if (data.optics.ownTestLens) {
    text << "test k1 " << data.optics.testK1 << " k2 " << data.optics.testK2 << "   (the test views' own lens)\n";
  }
  text << "disc shift " << data.optics.discShift.x << " " << data.optics.discShift.y
       << "   (the disc centre and principal point minus the image centre, pixels)\n"
       << "bending " << data.optics.bending << "   (rad per rad^3 of the ray's angle to the eye axis)\n";
  for (const RetinalBulge& bulge : data.optics.bulges)
    text << "bulge direction " << bulge.direction[0] << " " << bulge.direction[1] << " " << bulge.direction[2]
         << " height " << bulge.height << " width " << bulge.width << "\n";
  auto look = [&text](const std::string& name, const VisitLook& l) {
    text << name << " gain " << l.gain << " colour " << l.channelGain[0] << " " << l.channelGain[1] << " "
         << l.channelGain[2] << " gamma " << l.gamma << " vignetting " << l.vignetting << "^" << l.vignettingPower
         << " offset " << l.illuminationOffset.x << " " << l.illuminationOffset.y << " blur " << l.blurSigma
         << " noise " << l.noiseSigma << " calibre " << l.arteryCalibre << " " << l.veinCalibre << " lesions "
         << l.lesions.size() << "\n";
  };
  look("reference " + std::to_string(options.reference), data.referenceLook);
  for (const SyntheticView& view : data.views) {
    look("test " + std::to_string(view.index), view.look);
    // The angle is taken from a pose vector with zero translation and the view's three rotation
    // components.
    text << "test " << view.index << " overlap " << view.overlap << " rotation "
         << rotationAngleDegrees({0, 0, 0, view.pose.rotation.at<float>(0), view.pose.rotation.at<float>(1),
                                  view.pose.rotation.at<float>(2)})
         << " deg\n";
  }
  return text.str();
}

std::string veldorConfigText(const SynthOptions& options, bool automatic) {
  // Reals as six significant digits give, as the configurations have always held them.
  auto sixDigits = [](double value) {
    std::ostringstream text;
    text << value;
    return veldor::parseReal(text.str());
  };
  RunConfig config;
  config.imageFolder = options.configImageFolder;
  config.imageBodyName = options.body;
  config.imageExtension = options.imageExtension();
  config.initialTestImage = options.tests.front();
  config.finalTestImage = options.tests.back();
  config.simultaneousTestImages = 1;
  config.referenceImage = options.reference;
  config.externalMasks = true;
  config.mask = kMaskName;
  config.featuresMask = "features.png";
  // The manual configuration reads the registration point files, while the automatic one finds its
  // own and writes to a separate output folder, so the two runs do not overwrite each other.
  config.externalRegistrPts = !automatic;
  config.registrationPts = kRegistrationPointsName;
  config.outputFolderName = automatic ? "runs_automatic" : "runs";
  config.camera1FOV = static_cast<float>(options.fovDegrees);
  config.camera2FOV = static_cast<float>(options.fovDegrees);
  config.initialEyeRadii = (cv::Mat_<float>(1, 3) << 12.0f, 12.0f, 12.0f);
  config.lensToCorneaDistRefImg = sixDigits(options.lensToCorneaDistance);
  config.angleStep = sixDigits(projectionAngleStep(options));
  config.swarms = 3;
  config.ransacInitialization = true;
  config.psoStages = 2;
  // Each group of three consecutive pose dimensions shares one width, chosen by d / 3: dimensions
  // 0 to 2 take the translation width, 3 to 5 the rotation width, and so on.
  const float widths[2][4] = {{1, 6, 2, 10}, {0.2f, 1, 0.5f, 2}};  // translation, rotation, radii, eye rotation
  for (int stage = 0; stage < 2; ++stage) {
    config.psoGenerations[stage] = 150;
    config.psoParticles[stage] = 200;
    for (int d = 0; d < kPoseDimensions; ++d) config.searchSpaceRange[stage][d] = makeSearchRange(widths[stage][d / 3]);
  }
  config.objFuncPercentage = 0.9f;
  config.outputOptions.outputProjectedImage = true;
  config.outputOptions.outputControlPts = 1;
  config.controlPts = kControlPointsName;
  return configurationText(config);
}

// The error from create_directories is not read; the is_directory check that follows decides, so a
// folder that already exists passes.
void writeDataSet(const SyntheticDataSet& data, const SynthOptions& options) {
  const std::string folder = options.outputFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) throw InputError(writeErrorMessage(folder) + ": cannot create the folder");
  auto writeImage = [&](const std::string& name, const cv::Mat& image) {
    const std::string path = folder + "/" + name;
    // A path ending in ".jpg" is written at JPEG quality 90; any other image is written with the
    // codec's default settings.
    const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
    const std::vector<int> quality = jpeg ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 90} : std::vector<int>{};
    if (!cv::imwrite(path, image, quality)) throw InputError(writeErrorMessage(path));
  };
  auto writeText = [&](const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream file(path);
    file << text;
    // The file is closed before the check so that a failed final flush also shows in the stream
    // state.
    file.close();
    if (!file) throw InputError(writeErrorMessage(path));
  };
  auto writePairs = [&](const std::string& name, const TruePairs& pairs) {
    const std::string path = folder + "/" + name;
    if (!writePointPairs(toPointList(pairs.reference), toPointList(pairs.test), path))
      throw InputError(writeErrorMessage(path));
  };

  writeImage(kMaskName, data.mask);
  const std::string extension = "." + options.imageExtension();
  writeImage(options.body + std::to_string(options.reference) + extension, data.referenceImage);
  std::string poses;
  for (const SyntheticView& view : data.views) {
    writeImage(options.body + std::to_string(view.index) + extension, view.image);
    writePairs(pairFileName(kRegistrationPointsName, options.body, options.reference, view.index), view.registration);
    writePairs(pairFileName(kControlPointsName, options.body, options.reference, view.index), view.control);
    // The pose lines of all views are gathered here and written as one file after the loop.
    poses += truePoseLine(view) + "\n";
  }
  writeText(truePosesFileName(options.body, options.reference), poses);
  // The true distortion and optics files are written only for realistic data sets.
  if (options.realistic.enabled) {
    writeText(trueDistortionFileName(options.body, options.reference), trueDistortionText(data));
    writeText(options.body + std::to_string(options.reference) + "_true_optics.txt", trueOpticsText(data, options));
  }
  // Both configurations are written on every call, whichever one is used later.
  writeText("veldor.cfg", veldorConfigText(options, false));
  writeText("veldor_automatic.cfg", veldorConfigText(options, true));
}

}  // namespace veldor::tools
