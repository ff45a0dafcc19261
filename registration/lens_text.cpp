/*
 * Turns a camera pair's lens coefficients into printed text, naming one lens when both share it
 * and both lenses otherwise.
 */
#include "registration/lens_text.h"

#include <cctype>
#include <sstream>

namespace veldor {

std::string lensText(const PairLenses& lens) {
  std::ostringstream text;
  if (lens.shared()) {
    text << "lens k1 " << lens.reference.k1 << " k2 " << lens.reference.k2;
  } else {
    text << "reference lens k1 " << lens.reference.k1 << " k2 " << lens.reference.k2 << ", test lens k1 "
         << lens.test.k1 << " k2 " << lens.test.k2;
  }
  return text.str();
}

std::string capitalisedLensText(const PairLenses& lens) {
  std::string text = lensText(lens);
  // Both branches write text, so index 0 exists; the unsigned char cast keeps toupper defined for
  // any char.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace veldor
