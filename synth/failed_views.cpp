/*
 * Swaps each test view's image for a zeroed one of equal size and type, filled with uniform noise
 * from one seeded generator for "noise".
 */
#include "synth/failed_views.h"

namespace veldor::tools {

void replaceTestImages(SyntheticDataSet& data, const std::string& kind, unsigned seed) {
  if (kind != "noise" && kind != "black") return;
  cv::RNG random(seed);
  for (SyntheticView& view : data.views) {
    cv::Mat replaced(view.image.size(), view.image.type(), cv::Scalar::all(0));
    if (kind == "noise") random.fill(replaced, cv::RNG::UNIFORM, 0, 256);
    view.image = replaced;
  }
}

}  // namespace veldor::tools
