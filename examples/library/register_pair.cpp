// A program of its own that registers two fundus photographs through the installed veldor library:
//   register_pair REFERENCE TEST [FIELD-OF-VIEW-DEGREES]
// prints the verdict, the median reprojection error, the test camera's pose and the lens.
#include <veldor/veldor.h>

#include <exception>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: register_pair REFERENCE TEST [FIELD-OF-VIEW-DEGREES]\n";
    return 1;
  }
  const float fov = argc > 3 ? std::stof(argv[3]) : 45.0f;
  try {
    std::ostringstream loading;  // the loader's banners are not this program's output
    veldor::ImageSet reference, test;
    veldor::loadImageSet(reference, 1, {argv[1]}, true, true, false, loading);
    veldor::loadImageSet(test, 2, {argv[2]}, true, false, false, loading);
    const veldor::CameraModel referenceCamera =
        veldor::buildDiscCentredCamera(fov, 10.0f, veldor::kPixelSize, reference.image, reference.mask, argv[1]);
    veldor::PairInput pair;
    pair.testCamera = veldor::buildDiscCentredCamera(fov, 10.0f, veldor::kPixelSize, test.image, test.mask, argv[2]);
    pair.correspondences = veldor::matchCorrespondences(reference, test, {});
    pair.imageNumber = 2;

    veldor::RegistrationOptions options = veldor::fundusPhotographOptions();
    options.search.swarms = 1;  // a quick example
    const veldor::PairRegistration result = veldor::registerPair(pair, referenceCamera, options);
    std::cout << "verdict: " << (result.verdict.verdict == veldor::Verdict::Registered  ? "registered"
                                 : result.verdict.verdict == veldor::Verdict::Doubtful ? "doubtful"
                                                                                       : "not registered")
              << "\ncorrespondences: " << pair.correspondences.size()
              << "\nmedian reprojection error: " << result.evidence.medianErrorPx << " px"
              << "\ntranslation: " << result.pose.translation << "\nrotation: " << result.pose.rotation
              << "\nlens: k1 " << result.lens.reference.k1 << " k2 " << result.lens.reference.k2 << "\n";
    return result.verdict.verdict == veldor::Verdict::NotRegistered ? 2 : 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
