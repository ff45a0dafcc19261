/*
 * Generates a realistic synthetic data set in a fixed order. Optics and device are drawn first,
 * then the camera and the shifted mask are set up and each test camera is posed to a wanted
 * overlap. A retina texture is rendered over the union of what every camera sees. Each image is
 * then rendered and its true point pairs are traced through the same optics. Each kind of random
 * draw has its own stream from streamSeed, so the draws of one kind do not move those of another.
 */
#include "synth/realistic_data_set.h"

#include "geometry/input_error.h"

namespace veldor::tools {

std::uint64_t streamSeed(std::uint64_t stream, std::uint64_t seed, std::uint64_t index) {
  // Shifting seed by 20 bits keeps seed and index apart: within one stream, indices below 2^20
  // never give two (seed, index) pairs the same start value.
  std::uint64_t z = stream * 0x9E3779B97F4A7C15ull + (seed << 20) + index;
  for (int round = 0; round < 2; ++round) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
  }
  return z == 0 ? 1 : z;  // cv::RNG takes 0 for another state
}

PairClassSettings pairClassSettings(char pairClass) {
  switch (pairClass) {
    case 'S': return {0.7, 0.9, 1.0, false};
    case 'P': return {0.3, 0.55, 1.0, false};
    case 'A': return {0.7, 0.9, 0.4, true};
    case 'D': return {0.7, 0.9, 1.0, false, true};
    // Any letter other than S, P, A or D, M included, gets the mixed settings.
    default: return {0.3, 0.9, 1.0, true};
  }
}

TrueOptics drawTrueOptics(cv::RNG& rng, double fixedK1) {
  TrueOptics optics;
  optics.k1 = std::isnan(fixedK1) ? rng.uniform(kMinDistortion, kMaxDistortion) : fixedK1;
  optics.bending = rng.uniform(-0.1, 0.1);
  // The integer uniform excludes its upper bound, giving 2..4 bulges.
  const int count = rng.uniform(2, 5);
  const double total = rng.uniform(0.015, 0.03);
  std::vector<double> shares(count);
  double sum = 0.0;
  // Shares are normalised so the bulge heights add up to `total` in size; for example, shares 0.5
  // and 1.0 with total 0.03 give heights 0.01 and 0.02, each with a coin-flip sign.
  for (double& share : shares) sum += (share = rng.uniform(0.3, 1.0));
  for (double share : shares) {
    const double polar = rng.uniform(0.0, 0.6), azimuth = rng.uniform(0.0, 6.283185307179586);
    RetinalBulge bulge;
    // Unit direction at `polar` radians from the +z axis.
    bulge.direction = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
    bulge.height = total * share / sum * (rng.uniform(0, 2) == 0 ? 1.0 : -1.0);
    bulge.width = rng.uniform(0.12, 0.35);
    optics.bulges.push_back(bulge);
  }
  return optics;
}

void drawDevice(cv::RNG& rng, const RealisticOptions& realistic, const PairClassSettings& settings, int size,
                TrueOptics& optics) {
  optics.k2 = std::isnan(realistic.k2) ? rng.uniform(0.0, kMaxDistortionK2) : realistic.k2;
  const double offset = std::isnan(realistic.discOffset) ? rng.uniform(0.0, kMaxDiscOffset) : realistic.discOffset;
  const double direction = rng.uniform(0.0, 6.283185307179586);
  // The offset is a fraction of the image size: 0.02 with size 512 moves the disc 10.24 px.
  optics.discShift = {offset * size * std::cos(direction), offset * size * std::sin(direction)};
  optics.ownTestLens = settings.ownTestLens;
  // The other device's lens is drawn after the shared draws and only for its classes, so k2 and
  // the disc shift do not change with the class.
  if (optics.ownTestLens) {
    optics.testK1 = rng.uniform(kMinDistortion, kMaxDistortion);
    optics.testK2 = rng.uniform(0.0, kMaxDistortionK2);
  }
}

TruePairs opticalCorrespondences(const cv::Mat& referencePixels, const PosedCamera& reference,
                                 const PosedCamera& test, const EyeQuadric& eye, const TrueOptics& optics,
                                 double rim) {
  // Empty 0 x 2 matrices let push_back take single rows, and an empty result still has two
  // columns.
  TruePairs pairs{cv::Mat(0, 2, CV_32F), cv::Mat(0, 2, CV_32F)};
  for (int i = 0; i < referencePixels.rows; ++i) {
    const cv::Point2d p(referencePixels.at<float>(i, 0), referencePixels.at<float>(i, 1));
    // Negated comparisons also drop NaN distances.
    if (!(std::hypot(p.x - reference.cx, p.y - reference.cy) <= rim) || !insideImage(p.x, p.y, reference)) continue;
    const cv::Point2d q = projectRetinaPoint(castImagePixel(p, reference, eye, optics), test, eye, optics);
    if (!(std::hypot(q.x - test.cx, q.y - test.cy) <= rim) || !insideImage(q.x, q.y, test)) continue;  // NaN too
    pairs.reference.push_back(referencePixels.row(i));
    const cv::Mat row = (cv::Mat_<float>(1, 2) << static_cast<float>(q.x), static_cast<float>(q.y));
    pairs.test.push_back(row);
  }
  return pairs;
}

cv::Rect2d retinaWindowThroughOptics(const PosedCamera& camera, const EyeQuadric& eye, const TrueOptics& optics,
                               double rim, double margin) {
  double minU = 1e9, minV = 1e9, maxU = -1e9, maxV = -1e9;
  // A square grid of about 61 x 61 points spaced rim/30 is scanned, and only those within the disc
  // are cast.
  const double step = rim / 30.0;
  for (double y = -rim; y <= rim; y += step) {
    for (double x = -rim; x <= rim; x += step) {
      if (std::hypot(x, y) > rim) continue;
      const cv::Vec3d X = castImagePixel({camera.cx + x, camera.cy + y}, camera, eye, optics);
      if (!std::isfinite(X[0])) continue;
      const cv::Point2d uv = retinaCoordinate(X);
      minU = std::min(minU, uv.x), maxU = std::max(maxU, uv.x);
      minV = std::min(minV, uv.y), maxV = std::max(maxV, uv.y);
    }
  }
  if (maxU < minU) return {};
  return {minU - margin, minV - margin, maxU - minU + 2 * margin, maxV - minV + 2 * margin};
}

SyntheticDataSet generateRealisticDataSet(const SynthOptions& options) {
  const PairClassSettings settings = pairClassSettings(options.realistic.pairClass);
  SyntheticDataSet data;
  const std::uint64_t seed = options.seed;
  // Stream numbers are fixed, so every draw depends only on the seed, the stream and the image
  // index.
  enum Stream : std::uint64_t { kOptics = 1, kLook, kPose, kAnatomy, kNoise, kDevice };
  cv::RNG opticsRng(streamSeed(kOptics, seed, 0));
  data.optics = drawTrueOptics(opticsRng, options.realistic.k1);
  cv::RNG deviceRng(streamSeed(kDevice, seed, 0));
  drawDevice(deviceRng, options.realistic, settings, options.size, data.optics);
  // The camera's focal length belongs to its whole disc, which the image may cut off; its principal
  // point is the disc's centre.
  data.camera = synthCamera(options, circularFieldOfViewMask(options.size));
  data.camera.principalShift = data.optics.discShift;
  data.mask = circularFieldOfViewMask(options.size, data.optics.discShift);
  data.referencePose = synthPose({0, 0, 0, 0, 0, 0}, options.eye);
  cv::RNG referenceRng(streamSeed(kLook, seed, static_cast<std::uint64_t>(options.reference)));
  data.referenceLook = drawVisitLook(referenceRng, settings.lookStrength);

  const double rim = fieldOfViewRadius(options.size);
  const EyeQuadric eye = eyeQuadric(data.referencePose);
  const PosedCamera reference = posedCamera(data.camera, data.referencePose);
  std::vector<PosedCamera> testCameras;
  for (std::size_t k = 0; k < options.tests.size(); ++k) {
    SyntheticView view;
    view.index = options.tests[k];
    // Keyed by the image number, not the position k, so an image keeps its pose and look whatever
    // other tests are listed.
    cv::RNG rng(streamSeed(kPose, seed, static_cast<std::uint64_t>(view.index)));
    CameraPose pose = options.poses[k];
    const double wanted = std::isnan(options.realistic.overlap)
                              ? rng.uniform(settings.minOverlap, settings.maxOverlap)
                              : options.realistic.overlap;
    // The swing is drawn even for a given pose, so the look drawn afterwards from this stream is
    // the same either way.
    CameraSwing swing;
    swing.azimuth = rng.uniform(0.0, 6.283185307179586);
    swing.roll = rng.uniform(-6.0, 6.0);
    swing.pivotDepth = rng.uniform(5.0, 8.0);
    swing.shift = {rng.uniform(-0.1, 0.1), rng.uniform(-0.1, 0.1), rng.uniform(-0.1, 0.1)};
    // posesGiven may be shorter than the tests; missing entries count as not given.
    const bool given = k < options.posesGiven.size() && options.posesGiven[k];
    if (!given) pose = poseForOverlap(wanted, swing, data.camera, options.eye, data.optics, options.size, rim);
    view.pose = synthPose(pose, options.eye);
    testCameras.push_back(posedCamera(data.camera, view.pose, true));
    // The overlap is measured on the final pose, so a given pose records the overlap it actually
    // gives.
    view.overlap = pairOverlap(reference, testCameras.back(), eye, data.optics, options.size, rim);
    view.look = drawVisitLook(rng, settings.lookStrength);
    data.views.push_back(view);
  }

  // The retina texture covers what any of the cameras sees.
  cv::Rect2d window = retinaWindowThroughOptics(reference, eye, data.optics, rim, 0.03);
  // Only the reference must see the eye; test windows are merged in without that check.
  if (window.area() <= 0.0) throw InputError("the eye given by --eye is not seen by the reference camera");
  for (const PosedCamera& test : testCameras) window |= retinaWindowThroughOptics(test, eye, data.optics, rim, 0.03);
  RetinaLayout layout;
  const ChoroidPattern choroid(options.seed);
  // The tree is grown once from the seed and shared by every view.
  const std::vector<VesselSegment> segments = generateVesselTree(options.seed, layout);
  const double density = textureDensity(data.camera);
  const VesselTexture vessels = renderVesselTexture(segments, window, density);

  data.referenceImage = renderRealisticImage(layout, choroid, vessels, reference, eye, data.optics, data.referenceLook,
                                             data.mask, streamSeed(kNoise, seed, static_cast<std::uint64_t>(options.reference)));
  const cv::Point2f centre(static_cast<float>(options.size / 2), static_cast<float>(options.size / 2));
  for (std::size_t k = 0; k < data.views.size(); ++k) {
    SyntheticView& view = data.views[k];
    const PosedCamera& test = testCameras[k];
    // This per-view stream feeds the anatomical change and then both jittered grids.
    cv::RNG rng(streamSeed(kAnatomy, seed, static_cast<std::uint64_t>(view.index)));
    if (settings.anatomicalChange) {
      // Changes are placed in the window this test sees within 0.9 of the rim, with no margin.
      const cv::Rect2d seen = retinaWindowThroughOptics(test, eye, data.optics, rim * 0.9, 0.0);
      drawAnatomicalChange(rng, seen, layout.disc, view.look);
    }
    // The shared texture is reused only when both calibres are exactly 1; otherwise a texture for
    // this visit is rendered over the same window and density.
    const bool sameVessels = view.look.arteryCalibre == 1.0 && view.look.veinCalibre == 1.0;
    view.image = renderRealisticImage(layout, choroid,
                                      sameVessels ? vessels : visitVesselTexture(segments, view.look, window, density),
                                      test, eye, data.optics, view.look, data.mask,
                                      streamSeed(kNoise, seed, static_cast<std::uint64_t>(view.index)));
    // Reference pixels to 1/100 pixel, so the written files hold them exactly.
    cv::Mat grid = jitteredGrid(options.size, options.size / 14.0, 0.3, rim - 3.0, rng);
    // Spacings are size/14 and size/40, about 36.6 and 12.8 px for size 512; registration points
    // stay 3 px inside the rim and control candidates within 92 % of it.
    cv::Mat candidates = jitteredGrid(options.size, options.size / 40.0, 0.5, rim * 0.92, rng);
    for (cv::Mat* points : {&grid, &candidates})
      for (float& value : cv::Mat_<float>(*points)) value = std::round(value * 100.0f) / 100.0f;
    view.registration = opticalCorrespondences(grid, reference, test, eye, data.optics, rim - 3.0);
    // Control pairs come from the denser candidate grid and are thinned by spreadPairs to
    // kControlPointCount about the image centre.
    view.control = spreadPairs(opticalCorrespondences(candidates, reference, test, eye, data.optics, rim * 0.92),
                               kControlPointCount, centre);
  }
  return data;
}

}  // namespace veldor::tools
