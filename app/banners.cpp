/*
 * Writes the program's fixed start and closing text banners to a given stream, each opened and
 * closed by the same rule line with blank lines around it; neither reads any other state, so they
 * may be called in any order or repeatedly.
 */
#include "app/banners.h"

namespace veldor {

namespace {
// One shared rule keeps both banners' frames identical.
const char* const kRule = "==================================";
}  // namespace

void printStartBanner(std::ostream& out) {
  out << "\n" << kRule << "\n\n";
  out << "VELDOR 1.0.0" << "\n\n";
  out << "Retinal image registration on an ellipsoidal eye model by particle swarm optimisation" << "\n\n";
  out << "Release: December 2026" << "\n\n";
  out << "Authors:\n"
      << "\tveldor maintainers\tmaintainers@veldor.example\n"
      << "\tGeometry and optimisation\tgeometry@veldor.example\n"
      << "\tImaging and features\timaging@veldor.example" << "\n\n";
  out << kRule << "\n\n";
}

void printClosingBanner(std::ostream& out) {
  out << "\n" << kRule << "\n\n";
  out << "If you use this software or its results in published work, please cite:" << "\n\n";
  out << "veldor maintainers. veldor: registration of retinal images on an ellipsoidal eye model. "
         "veldor technical note 1, 2026."
      << "\n\n";
  out << kRule << "\n\n";
}

}  // namespace veldor
