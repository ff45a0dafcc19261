#include "synth/data_set_files.h"

namespace veldor::tools {

std::string pairFileName(const std::string& stem, const std::string& body, int reference, int test) {
  return stem + "_" + body + std::to_string(reference) + "_" + std::to_string(test) + ".txt";
}

std::string truePosesFileName(const std::string& body, int reference) {
  return body + std::to_string(reference) + "_true_poses.txt";
}

std::string truePoseLine(const SyntheticView& view) {
  return std::to_string(view.index) + " " + matrixText(view.pose.translation) + " " + matrixText(view.pose.rotation) +
         " " + matrixText(view.pose.radii) + " " + matrixText(view.pose.ellipsoidRotation) + " 0 0";
}

double projectionAngleStep(const SynthOptions& options) {
  const cv::Mat mask = circularFieldOfViewMask(options.size);
  const double pixelsPerRadian = textureDensity(synthCamera(options, mask)) / 1.5;
  const double step = std::clamp(57.29578 / pixelsPerRadian, 0.05, 1.0);
  return std::round(step * 1000.0) / 1000.0;
}

std::string trueDistortionFileName(const std::string& body, int reference) {
  return body + std::to_string(reference) + "_true_distortion.txt";
}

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
    text << "test " << view.index << " overlap " << view.overlap << " rotation "
         << rotationAngleDegrees({0, 0, 0, view.pose.rotation.at<float>(0), view.pose.rotation.at<float>(1),
                                  view.pose.rotation.at<float>(2)})
         << " deg\n";
  }
  return text.str();
}

std::string veldorConfigText(const SynthOptions& options, bool automatic) {
  std::ostringstream text;
  text << "imageFolder: " << options.configImageFolder << "\n"
       << "imageBodyName: " << options.body << "\n"
       << "imageExtension: " << options.imageExtension() << "\n"
       << "initialTestImage: " << options.tests.front() << "\n"
       << "finalTestImage: " << options.tests.back() << "\n"
       << "simultaneousTestImages: 1\n"
       << "referenceImage: " << options.reference << "\n"
       << "externalMasks: 1\n"
       << "mask: " << kMaskName << "\n"
       << "externalFeaturesMasks: 0\n"
       << "featuresMask: features.png\n"
       << "externalRegistrPts: " << (automatic ? 0 : 1) << "\n"
       << "registrationPts: " << kRegistrationPointsName << "\n"
       << "outputFolder: " << (automatic ? "runs_automatic" : "runs") << "\n"
       << "camera1FOV: " << options.fovDegrees << "\n"
       << "camera2FOV: " << options.fovDegrees << "\n"
       << "initialEyeRadii: 12 12 12\n"
       << "lensToCorneaDistRefImg: " << options.lensToCorneaDistance << "\n"
       << "angleStep: " << projectionAngleStep(options) << "\n"
       << "swarms: 3\n"
       << "ransacInitialization: 1\n"
       << "psoStages: 2\n"
       << "psoGenerations1: 150\n"
       << "psoParticles1: 200\n"
       << "searchSpaceRange1: 1 1 1 6 6 6 2 2 2 10 10 10\n"
       << "psoGenerations2: 150\n"
       << "psoParticles2: 200\n"
       << "searchSpaceRange2: 0.2 0.2 0.2 1 1 1 0.5 0.5 0.5 2 2 2\n"
       << "objFuncPercentage: 0.9\n"
       << "outputProjectedImage: 1\n"
       << "outputSphereFloatPts: 0\n"
       << "outputImageFloatPts: 0\n"
       << "outputIntermStuff: 0\n"
       << "outputControlPts: 1\n"
       << "controlPts: " << kControlPointsName << "\n"
       << "genericFolderName: 0\n";
  return text.str();
}

void writeDataSet(const SyntheticDataSet& data, const SynthOptions& options) {
  const std::string folder = options.outputFolder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder)) throw InputError(writeErrorMessage(folder) + ": cannot create the folder");
  auto writeImage = [&](const std::string& name, const cv::Mat& image) {
    const std::string path = folder + "/" + name;
    const bool jpeg = path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0;
    const std::vector<int> quality = jpeg ? std::vector<int>{cv::IMWRITE_JPEG_QUALITY, 90} : std::vector<int>{};
    if (!cv::imwrite(path, image, quality)) throw InputError(writeErrorMessage(path));
  };
  auto writeText = [&](const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream file(path);
    file << text;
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
    poses += truePoseLine(view) + "\n";
  }
  writeText(truePosesFileName(options.body, options.reference), poses);
  if (options.realistic.enabled) {
    writeText(trueDistortionFileName(options.body, options.reference), trueDistortionText(data));
    writeText(options.body + std::to_string(options.reference) + "_true_optics.txt", trueOpticsText(data, options));
  }
  writeText("veldor.cfg", veldorConfigText(options, false));
  writeText("veldor_automatic.cfg", veldorConfigText(options, true));
}

}  // namespace veldor::tools
