/*
 * Builds a whole synthetic data set, deterministic for the options; realistic mode hands over to
 * its own generator first. Otherwise a zero reference pose and one pose per test index share one
 * camera and mask. One vessel texture covers the union of what every camera sees. The reference
 * image and each view's image are rendered with per-image noise seeds. Each view then gets dense
 * true registration pairs from a coarse jittered grid and ten spread control points from a denser
 * one.
 */
#include "synth/synthetic_data_set.h"

#include "geometry/input_error.h"

namespace veldor::tools {

SyntheticDataSet generateDataSet(const SynthOptions& options) {
  if (options.realistic.enabled) return generateRealisticDataSet(options);
  SyntheticDataSet data;
  data.mask = circularFieldOfViewMask(options.size);
  data.camera = synthCamera(options, data.mask);
  data.referencePose = synthPose({0, 0, 0, 0, 0, 0}, options.eye);
  // options.poses is read at the same index k as options.tests, so it must hold at least as many
  // entries.
  for (std::size_t k = 0; k < options.tests.size(); ++k) {
    SyntheticView view;
    view.index = options.tests[k];
    view.pose = synthPose(options.poses[k], options.eye);
    data.views.push_back(view);
  }

  // The retina texture covers what any of the cameras sees.
  cv::Rect2d window = visibleRetinaWindow(data.camera, data.referencePose, data.mask, 0.03);
  for (const SyntheticView& view : data.views) window |= visibleRetinaWindow(data.camera, view.pose, data.mask, 0.03);
  // Only an empty union of every camera's window reaches this throw.
  if (window.area() <= 0.0) throw InputError("the eye given by --eye is not seen by the reference camera");
  SyntheticRetina retina;
  retina.choroid = ChoroidPattern(options.seed);
  retina.vessels =
      renderVesselTexture(generateVesselTree(options.seed, retina.layout), window, textureDensity(data.camera));

  // Shifting the seed by 24 bits leaves the low bits free for the image index, so each image draws
  // its own noise; seed 1 and index 3 give 16777219.
  const std::uint64_t noiseBase = static_cast<std::uint64_t>(options.seed) << 24;
  data.referenceImage = renderFundusImage(retina, data.camera, data.referencePose, data.mask, options.noiseSigma,
                                          noiseBase + static_cast<std::uint64_t>(options.reference));
  const double radius = fieldOfViewRadius(options.size);
  const cv::Point2f centre(static_cast<float>(options.size / 2), static_cast<float>(options.size / 2));
  for (SyntheticView& view : data.views) {
    view.image = renderFundusImage(retina, data.camera, view.pose, data.mask, options.noiseSigma,
                                   noiseBase + static_cast<std::uint64_t>(view.index));
    // Mixing the seed and the view index gives each view its own grids, which still repeat for the
    // same options.
    cv::RNG rng(0xC0A1ull * (options.seed + 1) + static_cast<std::uint64_t>(view.index));
    // Reference pixels to 1/100 pixel, so the written files hold them exactly.
    cv::Mat grid = jitteredGrid(options.size, options.size / 14.0, 0.3, radius - 3.0, rng);
    cv::Mat candidates = jitteredGrid(options.size, options.size / 40.0, 0.5, radius * 0.92, rng);
    // The Mat_<float> header shares the CV_32F data, so the rounding writes into grid and
    // candidates themselves; 123.4567 becomes 123.46.
    for (cv::Mat* points : {&grid, &candidates})
      for (float& value : cv::Mat_<float>(*points)) value = std::round(value * 100.0f) / 100.0f;
    view.registration = trueCorrespondences(grid, data.camera, view.pose, radius - 3.0);
    // spreadPairs picks the control points from the dense candidates by farthest-point sampling,
    // starting nearest the image centre.
    view.control = spreadPairs(trueCorrespondences(candidates, data.camera, view.pose, radius * 0.92),
                               kControlPointCount, centre);
  }
  return data;
}

}  // namespace veldor::tools
