#pragma once
// A small synthetic fundus-like image for feature tests.

#include <opencv2/core.hpp>

namespace veldor::testing {

/// Returns a size x size fundus-like colour image (CV_8UC3) drawn from `seed`: a reddish disc
/// darkening to the rim, a bright optic disc, dark branching vessels of several widths and some
/// small spots.
cv::Mat fundusLikeImage(int size, unsigned seed);

}  // namespace veldor::testing
